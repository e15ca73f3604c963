#pragma once
// The fuzz input as a file that readers open by path.
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "foundation/FileIO.h"

namespace aurovel::fuzz {

// A memory file when the kernel has them, else an unlinked temporary file, both
// reached through /proc/self/fd; the descriptor, or -1 when it cannot be made.
inline int makeFile(const uint8_t* data, size_t size, std::string& path)
{
    int fd = memfd_create("fuzz_input", MFD_CLOEXEC);
    if (fd < 0) {
        char name[] = "/tmp/fuzz_input_XXXXXX";
        fd = mkstemp(name);
        if (fd < 0) return -1;
        unlink(name);   // still readable through /proc/self/fd
    }
    path = "/proc/self/fd/" + std::to_string(fd);
    if (!writeFully(fd, data, size)) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace aurovel::fuzz
