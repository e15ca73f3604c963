#pragma once
// The codec choice for a compressed AIFF-C file: a pop-up of the compressed
// formats the writer can produce, OK and Cancel. Application-modal; it is asked
// before anything is written, and Cancel abandons the save.
#include <QDialog>
#include <string>

class QComboBox;

namespace aurovel {

class EncodingController;
class SoundDocument;

class EncodingDialog : public QDialog {
public:
    EncodingDialog(EncodingController& controller, QWidget* parent = nullptr);

    QComboBox* popup() const { return mPopup; }

    // Shows the dialog for `controller` and waits for OK or Cancel; the
    // controller holds the answer (success(), dataFormat()).
    static void run(EncodingController& controller, QWidget* parent);

    // Before a save as `type`: when the type is saved with a compression and the
    // document still wants its options asked, asks for the codec (the one the
    // document has, else IMA 4:1, preselected) and keeps the answer in the
    // document's settings, not to be asked again until the next Save As. False
    // when the user cancels: nothing may be written then.
    static bool askForCompression(SoundDocument& document, const std::string& type, QWidget* parent);

    void accept() override;
    void reject() override;

private:
    EncodingController& mController;
    QComboBox* mPopup;
};

} // namespace aurovel
