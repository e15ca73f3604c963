#pragma once
// A time entry: typed text in one of three units (time, seconds, samples) and
// the value it last gave. A dialog's time field wraps one; text that does not
// read as a finite time of at least zero gives -1, which dialogs take as "no
// valid input". Changing the units converts the value shown, it does not read
// the text again in the new units.
#include <string>

#include "view/TimeFormatter.h"

namespace aurovel {

class TimeFieldModel {
public:
    // The units pop-up, in order: time, seconds, samples.
    static constexpr int kUnitItems = 3;
    static int unitsForItem(int item);   // 0 -> 1, 1 -> 2, 2 -> 3; other items -> 0
    static int itemForUnits(int units);  // 2 -> 1, 3 -> 2, anything else -> 0
    static const char* itemTitle(int item);

    TimeFieldModel();

    double time() const { return mTime; }
    // Stores `seconds` and answers the text that shows it.
    const std::string& setTime(double seconds);
    const std::string& text() const { return mText; }

    int units() const { return mFormatter.units(); }
    int unitsItem() const { return itemForUnits(units()); }
    // Codes other than seconds and samples show as time.
    void setUnits(int units);
    void setSampleRate(double rate);

    // The user typed `text`: the time becomes what it reads, or -1.
    double fieldChanged(const std::string& text);
    // The user chose pop-up item `item` while the field held `text`: the value
    // read in the old units is shown in the new ones. Answers the new text.
    const std::string& unitsChanged(int item, const std::string& text);

private:
    TimeFormatter mFormatter;
    double mTime = 0.0;
    std::string mText;
};

} // namespace aurovel
