#pragma once
// The time grid: offset (the time of one grid line) and spacing, both shown in
// the units chosen in the spacing field's pop-up. OK with a negative offset or
// a spacing of 0 or less keeps the window open and stores nothing.
#include <memory>

#include "app/Sheets.h"
#include "dialogs/EditGridModel.h"

class QLabel;

namespace aurovel {

class EditGridSheet : public Sheet {
public:
    EditGridSheet(double sampleRate, int rulerUnits, QWidget* window);

    TimeField* offsetField() const { return mOffsetField; }
    TimeField* spacingField() const { return mSpacingField; }
    QLabel* errorLabel() const { return mError; }

    void ask(std::function<void(int)> ended = {}) { showSheet(std::move(ended)); }
    void okSheet() override;

protected:
    void windowDidLoad() override;

private:
    EditGridModel mModel;
    TimeField* mOffsetField;
    TimeField* mSpacingField;
    QLabel* mError;
};

} // namespace aurovel
