// Opens arbitrary bytes as a Sound Designer II file together with its
// companion: the input is a 16-bit big-endian length, that many bytes of
// companion ("._NAME", AppleDouble or a bare resource fork), then the data
// fork. Whatever the resources say, the file must open with a usable format or
// be refused with a reason; told a format for what the resources do not say,
// any non-empty data fork opens. It must count only frames that are in the
// data fork and read them in bounds. Forks
// that parse must come back unchanged through our own writer.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "file/AudioData.h"
#include "file/SoundDesigner2File.h"
#include "platform/appledouble/AppleDouble.h"
#include "platform/appledouble/ResourceFork.h"

using namespace aurovel;

namespace {

constexpr uint64_t kMaxBytesRead = 1 << 20;

// A private folder for the file pair, removed when the program ends.
struct Folder {
    Folder()
    {
        char name[] = "/tmp/fuzz_sd2_XXXXXX";
        const char* made = mkdtemp(name);
        if (!made) std::abort();
        path = made;
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

const std::string& folder()
{
    static const Folder instance;
    return instance.path;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void checkForkRoundTrip(const uint8_t* data, size_t size)
{
    auto fork = ResourceFork::parse(data, size);
    if (!fork) return;
    const std::vector<uint8_t> again = fork->data();
    if (again.empty()) return;   // more than the format holds
    auto back = ResourceFork::parse(again);
    if (!back || back->resources().size() != fork->resources().size()) std::abort();
    for (size_t i = 0; i < back->resources().size(); ++i) {
        const auto& a = fork->resources()[i];
        const auto* b = back->resource(a.type, a.id);
        if (!b || *b != *fork->resource(a.type, a.id)) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t companionSize = std::min<size_t>((size_t(data[0]) << 8) | data[1], size - 2);
    const uint8_t* companion = data + 2;
    const uint8_t* dataFork = companion + companionSize;
    const size_t dataSize = size - 2 - companionSize;

    checkForkRoundTrip(companion, companionSize);
    if (auto container = AppleDouble::parse(companion, companionSize)) {
        if (container->resourceFork()) checkForkRoundTrip(container->resourceFork()->data(), container->resourceFork()->size());
    }

    const std::string path = folder() + "/take.sd2";
    writeFile(path, dataFork, dataSize);
    writeFile(folder() + "/._take.sd2", companion, companionSize);

    std::string error;
    auto file = SoundDesigner2File::initWithContentsOfFile(path, &error);
    if (!file && error.empty()) std::abort();
    if (!file) file = SoundDesigner2File::initWithContentsOfFile(path, &error, {AssumedFormat{}});
    if (!file) {
        if (dataSize > 0) std::abort();   // told the format, only an empty data fork is refused
        return 0;
    }
    const int32_t channels = file->numChannels();
    const int32_t bits = file->sampleSizeInBits();
    if (channels < 1 || channels > 65535 || bits < 1 || bits > 32) std::abort();
    if (!(file->sampleRate() >= 1.0) || !(file->sampleRate() <= 1e7)) std::abort();
    if (file->dataOffset() != 0 || file->soundDataLength() > file->fileLength()) std::abort();
    if (file->fileLength() - file->soundDataLength() >= static_cast<uint64_t>(file->frameSize())) std::abort();

    uint64_t done = 0;
    while (done < file->soundDataLength() && done < kMaxBytesRead) {
        const uint64_t block = std::max<uint64_t>(file->frameSize(), 65536 - 65536 % file->frameSize());
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(file->soundDataLength() - done, block));
        if (count == 0) break;
        const auto bytes = file->readDataAtOffset(done, count);
        if (bytes.size() != count) std::abort();
        AudioData audio(bytes.data(), bytes.size(), static_cast<uint32_t>(bits), static_cast<uint32_t>(channels),
                        file->sampleRate());
        if (audio.floatDataFromChannel(channels - 1).size() != count / static_cast<uint32_t>(file->frameSize())) std::abort();
        done += count;
    }
    return 0;
}
