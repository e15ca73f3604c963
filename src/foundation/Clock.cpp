/*
 * Reads steady_clock, which never runs backwards, truncated to whole microseconds.
 */
#include "foundation/Clock.h"

#include <chrono>

namespace aurovel {

uint64_t Microseconds()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace aurovel
