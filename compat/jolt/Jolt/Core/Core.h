#pragma once
// Fixed-width integer aliases and the container names the interface uses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace JPH {

using uint = unsigned int;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;

/// Text type of the interface (error messages of results, names).
using String = std::string;

/// Growable array type of the interface.
template <class T>
using Array = std::vector<T>;

} // namespace JPH
