#pragma once
// Layer-internal process state.

namespace JPH::Shim {

/// True between RegisterTypes and UnregisterTypes.
bool typesRegistered();

} // namespace JPH::Shim
