#pragma once
// The spectrogram columns of one document, kept with the document (one worker
// for all its windows) and stopped when it closes.
namespace aurovel {

class SoundDocument;
class SpectrogramCache;

// The document's cache, made on first use.
SpectrogramCache& spectrogramCacheOf(SoundDocument& document);

} // namespace aurovel
