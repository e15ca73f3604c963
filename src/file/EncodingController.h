#pragma once
// The choice of codec when a document is saved as compressed AIFF-C: the
// compressed formats that both the codec services can encode and AIFF-C can
// carry (A-law, IMA 4:1, µ-law, MACE 3:1 and 6:1, in the order the codec
// services list them), one of them preselected, and the user's answer.
//
// This is the logic of the dialog; the editor installs the window that shows it
// (setPresenter). Without a window the preselected format is taken as chosen.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace aurovel {

class EncodingController {
public:
    // Shows the dialog for `controller` modally; the window calls
    // takeSelectedIndex(), then ok() or cancel(), before it returns.
    using Presenter = std::function<void(EncodingController& controller)>;

    // With `dataFormat` preselected; null when the codec services' encoder list
    // cannot be read.
    static std::unique_ptr<EncodingController> initWithDataFormat(uint32_t dataFormat);

    // The offered formats, in pop-up order, and their names ("[unnamed encoder]"
    // for a format without one).
    const std::vector<uint32_t>& formatIDs() const { return mFormatIDs; }
    std::vector<std::string> formatNames() const;
    // The pop-up item of dataFormat(); -1 when it is not among the offered ones.
    int selectedIndex() const;

    // Runs the dialog (see Presenter).
    void ask();
    // The pop-up's action: the format at `index` becomes the chosen one (an index
    // outside the list changes nothing).
    void takeSelectedIndex(int index);
    void ok();
    void cancel();

    bool success() const { return mSuccess; }
    uint32_t dataFormat() const { return mDataFormat; }

    // The window the editor shows; an empty presenter removes it.
    static void setPresenter(Presenter presenter);

    // The formats AIFF-C can carry compressed, in no particular order.
    static const std::vector<uint32_t>& offerableFormats();

private:
    EncodingController(std::vector<uint32_t> formatIDs, uint32_t dataFormat);

    std::vector<uint32_t> mFormatIDs;
    uint32_t mDataFormat;
    bool mSuccess = false;
};

} // namespace aurovel
