#pragma once
// A named position in a document, in frames.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace aurovel {

class SoundDocument;

class AudioMarker {
public:
    AudioMarker(int32_t ident, int64_t position, std::optional<std::string> name);
    // A copy with the same ident, position, name and document.
    static std::shared_ptr<AudioMarker> markerWithMarker(const AudioMarker& marker);

    int32_t ident() const { return mIdent; }
    void setIdent(int32_t ident) { mIdent = ident; }
    int64_t position() const { return mPosition; }
    // Stores the position and posts "markersDidChange" (object: the document).
    void setPosition(int64_t position);
    const std::optional<std::string>& name() const { return mName; }
    std::string nameOrEmpty() const { return mName.value_or(std::string()); }
    // Posts "markersDidChange" when the name differs from the stored one.
    void setName(std::optional<std::string> name);
    SoundDocument* document() const { return mDocument; }
    void setDocument(SoundDocument* document) { mDocument = document; }

    double secondsWithSampleRate(double rate) const;
    int comparePosition(const AudioMarker& other) const;   // -1, 0, +1
    int compareName(const AudioMarker& other) const;

private:
    int32_t mIdent;
    int64_t mPosition;
    std::optional<std::string> mName;
    SoundDocument* mDocument = nullptr;
};

} // namespace aurovel
