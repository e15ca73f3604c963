#pragma once
// Work that may ask for more memory than there is (a delay line at a high sample
// rate, a resampled copy of a long sound) fails like any other failure instead
// of ending the program.
#include <new>
#include <string>

namespace aurovel {

// "there is not enough memory to OPERATION".
inline std::string notEnoughMemoryTo(const std::string& operation)
{
    return "there is not enough memory to " + operation;
}

// Runs `work`, which answers true or false; a std::bad_alloc leaving it answers
// false with notEnoughMemoryTo(operation) in *error. What `work` holds is let
// go as the exception leaves it.
template <class Work>
bool failingWithoutMemory(const std::string& operation, std::string* error, Work&& work)
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        if (error) *error = notEnoughMemoryTo(operation);
        return false;
    }
}

} // namespace aurovel
