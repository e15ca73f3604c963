/*
 * Gives each SoundDocument one SpectrogramCache, created on first request and kept as a document
 * extension keyed by the address of a private byte. The cache reads the document's tracks through
 * a callback and is stopped when the document is about to close.
 */
#include "spectrogram/DocumentSpectrogram.h"

#include "document/DocumentExtension.h"
#include "document/SoundDocument.h"
#include "spectrogram/SpectrogramCache.h"

namespace aurovel {

namespace {

// Only its address is used, as a key unique to this file.
const char kKey = 0;

class SpectrogramExtension : public DocumentExtension {
public:
    explicit SpectrogramExtension(const SoundDocument& document)
        : cache([&document] { return document.tracks(); })
    {
    }
    void documentWillClose() override { cache.stop(); }
    SpectrogramCache cache;
};

} // namespace

SpectrogramCache& spectrogramCacheOf(SoundDocument& document)
{
    // The first call makes and installs the extension; later calls find it under the same key.
    if (auto* extension = dynamic_cast<SpectrogramExtension*>(document.extension(&kKey))) return extension->cache;
    auto& made = document.setExtension(&kKey, std::make_unique<SpectrogramExtension>(document));
    return static_cast<SpectrogramExtension&>(made).cache;
}

} // namespace aurovel
