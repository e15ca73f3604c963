#pragma once
// The options of a save as MP3, FLAC, Ogg Vorbis, Opus or MPEG-4 AAC: one row per
// option (a pop-up or a typed value with its range), OK and Cancel. Modal on the
// document window; it is asked before anything is written, and Cancel abandons
// the save. A bad value keeps the sheet open with the reason shown under it.
#include <QDialog>
#include <map>
#include <string>

#include "dialogs/EncoderOptionsForm.h"

class QLabel;
class QWidget;

namespace aurovel {

class SoundDocument;

class EncoderOptionsSheet : public QDialog {
public:
    EncoderOptionsSheet(SoundDocument& document, const std::string& type, QWidget* parent = nullptr);

    // The control of an option ("quality"): a QComboBox or a QLineEdit.
    QWidget* control(const std::string& name) const;
    QLabel* problemLabel() const { return mProblem; }

    // Before a save as `type`: when the type has encoder options and the document
    // still wants them asked, shows the sheet and waits. False when the user
    // cancels: nothing may be written then.
    static bool askForOptions(SoundDocument& document, const std::string& type, QWidget* parent);

    void accept() override;

private:
    void takeValues();
    void updateEnabled();

    SoundDocument& mDocument;
    EncoderOptionsForm mForm;
    std::map<std::string, QWidget*> mControls;
    QLabel* mProblem;
};

} // namespace aurovel
