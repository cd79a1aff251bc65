#pragma once

namespace JPH {

/// Base for classes that must not be copied or assigned.
class NonCopyable {
public:
    NonCopyable() = default;
    NonCopyable(const NonCopyable&) = delete;
    void operator=(const NonCopyable&) = delete;
};

} // namespace JPH
