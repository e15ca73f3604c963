/*
 * Keeps one soxr converter for interleaved 32-bit float frames and remembers its rates, channel
 * count and quality recipe so that it can be rebuilt. create() checks the arguments and builds the
 * first converter; process() and flush() feed and drain it; clear() swaps in a fresh one. The
 * first library error is kept in mError, and from then on process() and flush() return false until
 * clear() succeeds.
 */
#include "platform/soxr/SoxrResampler.h"

#include <cmath>
#include <soxr.h>

namespace aurovel {

// Owns the soxr_t and deletes it on destruction; the recipe is kept so that clear() can rebuild
// the same converter.
struct SoxrResampler::Handle {
    soxr_t soxr = nullptr;
    unsigned long recipe = SOXR_VHQ;
    ~Handle()
    {
        if (soxr) soxr_delete(soxr);
    }
};

namespace {

// VeryHigh, and any value the switch does not list, falls through to SOXR_VHQ.
unsigned long recipeFor(SoxrResampler::Quality quality)
{
    switch (quality) {
    case SoxrResampler::Quality::Quick: return SOXR_QQ;
    case SoxrResampler::Quality::Low: return SOXR_LQ;
    case SoxrResampler::Quality::Medium: return SOXR_MQ;
    case SoxrResampler::Quality::High: return SOXR_HQ;
    case SoxrResampler::Quality::VeryHigh: break;
    }
    return SOXR_VHQ;
}

soxr_t newSoxr(double inputRate, double outputRate, unsigned numChannels, unsigned long recipe, soxr_error_t* error)
{
    // Interleaved floats in and out, matching the frame layout the class takes.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
    // One thread: the library does no work in parallel.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    return soxr_create(inputRate, outputRate, numChannels, error, &io, &quality, &runtime);
}

} // namespace

std::unique_ptr<SoxrResampler> SoxrResampler::create(double inputRate, double outputRate, unsigned numChannels,
                                                     Quality quality, std::string* error)
{
    auto fail = [error](const char* why) -> std::unique_ptr<SoxrResampler> {
        if (error) *error = why;
        return nullptr;
    };
    if (!std::isfinite(inputRate) || !std::isfinite(outputRate) || inputRate <= 0.0 || outputRate <= 0.0)
        return fail("sample rates must be finite and positive");
    if (numChannels == 0) return fail("no channels");

    auto handle = std::make_unique<Handle>();
    handle->recipe = recipeFor(quality);
    soxr_error_t soxrError = nullptr;
    handle->soxr = newSoxr(inputRate, outputRate, numChannels, handle->recipe, &soxrError);
    // A message or a null converter each count as failure; the library's message is preferred when
    // there is one.
    if (soxrError || !handle->soxr) return fail(soxrError ? soxrError : "the resampler could not be created");
    return std::unique_ptr<SoxrResampler>(new SoxrResampler(std::move(handle), inputRate, outputRate, numChannels));
}

SoxrResampler::SoxrResampler(std::unique_ptr<Handle> handle, double inputRate, double outputRate, unsigned numChannels)
    : mHandle(std::move(handle)), mInputRate(inputRate), mOutputRate(outputRate), mNumChannels(numChannels)
{
}

SoxrResampler::~SoxrResampler() = default;

bool SoxrResampler::process(const float* input, size_t inputFrames, size_t& inputUsed, float* output,
                            size_t outputFrames, size_t& outputDone)
{
    // Both counts are zeroed first, so the caller sees zero on every early return.
    inputUsed = 0;
    outputDone = 0;
    if (!mError.empty()) return false;
    // No input to take and no room for output: nothing to do, and not an error.
    if (inputFrames == 0 && outputFrames == 0) return true;
    // A null input means "end of input" to the library; an empty but valid pointer
    // means only "nothing new this time".
    static const float kNoInput = 0.0f;
    // A caller's null input is replaced by kNoInput with a length of 0, so process() never ends
    // the stream; only flush() passes the library's null.
    const soxr_error_t error = soxr_process(mHandle->soxr, input ? input : &kNoInput, input ? inputFrames : 0,
                                            &inputUsed, output, outputFrames, &outputDone);
    if (error) {
        mError = error;
        return false;
    }
    return true;
}

bool SoxrResampler::flush(float* output, size_t outputFrames, size_t& outputDone)
{
    outputDone = 0;
    if (!mError.empty()) return false;
    if (outputFrames == 0) return true;
    // The null input tells the library that input has ended, so it releases the frames still in
    // its filter; repeated calls drain it until outputDone comes back 0.
    const soxr_error_t error = soxr_process(mHandle->soxr, nullptr, 0, nullptr, output, outputFrames, &outputDone);
    if (error) {
        mError = error;
        return false;
    }
    return true;
}

void SoxrResampler::clear()
{
    // A fresh converter is the only reset the library guarantees for every version.
    soxr_error_t error = nullptr;
    // The new converter is built before the old one is deleted, so a failure leaves the old
    // converter in place while mError blocks its use.
    soxr_t fresh = newSoxr(mInputRate, mOutputRate, mNumChannels, mHandle->recipe, &error);
    if (error || !fresh) {
        // A converter that came back together with an error is deleted, not kept.
        if (fresh) soxr_delete(fresh);
        mError = error ? error : "the resampler could not be created";
        return;
    }
    soxr_delete(mHandle->soxr);
    mHandle->soxr = fresh;
    mError.clear();
}

} // namespace aurovel
