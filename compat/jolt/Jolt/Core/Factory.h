#pragma once

namespace JPH {

/// Type factory. The layer has no serialisation, so the factory only has to exist: RegisterTypes
/// requires sInstance to be set.
class Factory {
public:
    /// The process-wide factory (null until the program creates one).
    static Factory* sInstance;
};

} // namespace JPH
