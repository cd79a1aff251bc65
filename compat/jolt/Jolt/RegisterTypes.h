#pragma once

namespace JPH {

/// Registers the library's types. Needs RegisterDefaultAllocator and Factory::sInstance first;
/// shapes cannot be created and PhysicsSystem::Init refuses to run before it.
void RegisterTypes();

/// Undoes RegisterTypes.
void UnregisterTypes();

} // namespace JPH
