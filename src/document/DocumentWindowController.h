#pragma once
#include <cstdint>

namespace aurovel {

// What a document tells the windows that show it.
class DocumentWindowController {
public:
    virtual ~DocumentWindowController() = default;
    virtual void setNumTracks(uint32_t count) = 0;
    virtual void reload() = 0;
};

} // namespace aurovel
