#pragma once
// A document window as scripts see it: its selection and its two scales. The
// editor's window implements it; scripts reach it as the global "window" and
// through aurovel.selection. Values reach it already checked.
#include "values/SoundSelection.h"

namespace aurovel {

class ScriptWindow {
public:
    // The zooms a window can show, in frames a pixel.
    static constexpr double kMinHorizontalScale = 1.0;
    static constexpr double kMaxHorizontalScale = 2097152.0;   // 2^21
    static constexpr double kMaxVerticalScale = 1.0e6;

    virtual ~ScriptWindow() = default;
    virtual SoundSelection selection() const = 0;
    virtual void setSelection(const SoundSelection& selection) = 0;
    virtual double horizontalScale() const = 0;
    virtual void setHorizontalScale(double framesPerPixel) = 0;
    virtual double verticalScale() const = 0;
    virtual void setVerticalScale(double amplification) = 0;
};

} // namespace aurovel
