#pragma once
#include <cstdint>

namespace aurovel {

// Monotonic microseconds since an arbitrary start (the system's uptime clock).
uint64_t Microseconds();

} // namespace aurovel
