#pragma once
// Base header of the physics layer: include it before any other <Jolt/...> header.
// The layer offers a subset of Jolt Physics 5.4's interface (namespace JPH) implemented on Bullet,
// so the game builds unchanged against the real library.

#include <Jolt/Core/Core.h>
#include <Jolt/Core/NonCopyable.h>
#include <Jolt/Core/Reference.h>
#include <Jolt/Math/Math.h>
#include <Jolt/Math/Float3.h>
#include <Jolt/Math/Vec3.h>
#include <Jolt/Math/Quat.h>
