/*
 * Builds the codec choice for compressed AIFF-C. initWithDataFormat keeps the encoders reported by
 * AudioFormat that also appear in offerableFormats, without duplicates and in the reported order.
 * A single process-wide presenter, guarded by gPresenterLock, shows the dialog, and ask() runs it.
 * The dialog answers through takeSelectedIndex(), ok() and cancel(), which set mDataFormat and
 * mSuccess.
 */
#include "file/EncodingController.h"

#include <algorithm>
#include <mutex>

#include "codec/AudioFormat.h"
#include "values/StreamDescription.h"

namespace aurovel {

namespace {

std::mutex gPresenterLock;
EncodingController::Presenter& presenter()
{
    // Empty until setPresenter installs one, and every read and write of it holds gPresenterLock.
    static EncodingController::Presenter instance;
    return instance;
}

} // namespace

const std::vector<uint32_t>& EncodingController::offerableFormats()
{
    static const std::vector<uint32_t> formats{kAudioFormatALaw, kAudioFormatAppleIMA4, kAudioFormatULaw,
                                               kAudioFormatMACE3, kAudioFormatMACE6};
    return formats;
}

EncodingController::EncodingController(std::vector<uint32_t> formatIDs, uint32_t dataFormat)
    : mFormatIDs(std::move(formatIDs)), mDataFormat(dataFormat)
{
}

std::unique_ptr<EncodingController> EncodingController::initWithDataFormat(uint32_t dataFormat)
{
    const auto encoders = AudioFormat::encodeFormatIDs();
    // When the encoder list cannot be read there is no controller at all, rather than an empty
    // one.
    if (!encoders) return nullptr;
    std::vector<uint32_t> offered;
    for (uint32_t id : *encoders) {
        const auto& offerable = offerableFormats();
        if (std::find(offerable.begin(), offerable.end(), id) != offerable.end() &&
            std::find(offered.begin(), offered.end(), id) == offered.end())
            offered.push_back(id);
    }
    return std::unique_ptr<EncodingController>(new EncodingController(std::move(offered), dataFormat));
}

std::vector<std::string> EncodingController::formatNames() const
{
    std::vector<std::string> names;
    for (uint32_t id : mFormatIDs) {
        StreamDescription description;
        description.setFormat(id);
        std::string name = AudioFormat::formatName(description);
        // An empty name from AudioFormat is replaced by a placeholder, so the pop-up never shows a
        // blank item.
        names.push_back(name.empty() ? "[unnamed encoder]" : name);
    }
    return names;
}

int EncodingController::selectedIndex() const
{
    const auto it = std::find(mFormatIDs.begin(), mFormatIDs.end(), mDataFormat);
    return it == mFormatIDs.end() ? -1 : static_cast<int>(it - mFormatIDs.begin());
}

void EncodingController::ask()
{
    Presenter show;
    {
        std::lock_guard<std::mutex> lock(gPresenterLock);
        // The presenter is copied under the lock and called after the lock is released. A modal
        // window can therefore run without blocking setPresenter, and a presenter that calls
        // setPresenter does not deadlock on the non-recursive mutex.
        show = presenter();
    }
    if (show) {
        show(*this);
    } else {
        ok();   // nothing to show: the preselected format stands
    }
}

void EncodingController::takeSelectedIndex(int index)
{
    // Negative or too-large indexes leave the chosen format unchanged.
    if (index >= 0 && static_cast<size_t>(index) < mFormatIDs.size()) mDataFormat = mFormatIDs[static_cast<size_t>(index)];
}

void EncodingController::ok()
{
    mSuccess = true;
}

void EncodingController::cancel()
{
    mSuccess = false;
}

void EncodingController::setPresenter(Presenter newPresenter)
{
    std::lock_guard<std::mutex> lock(gPresenterLock);
    presenter() = std::move(newPresenter);
}

} // namespace aurovel
