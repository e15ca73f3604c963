/*
 * Lets the user pick a compressed format from an EncodingController's list and leaves the answer
 * in that controller. The pop-up starts at the controller's selected index, and each user choice
 * is passed straight back. OK and Cancel tell the controller before the dialog closes, so after
 * run() the controller reports success() and dataFormat(). askForCompression decides whether to
 * ask, preselects a format from the document's metadata, and stores the chosen one in the
 * document's metadata.
 */
#include "app/EncodingDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "document/DocumentTypes.h"
#include "document/SoundDocument.h"
#include "file/EncodingController.h"
#include "file/Metadata.h"
#include "foundation/FourCharCode.h"
#include "foundation/Log.h"
#include "values/StreamDescription.h"

namespace aurovel {

EncodingDialog::EncodingDialog(EncodingController& controller, QWidget* parent)
    : QDialog(parent), mController(controller)
{
    setWindowTitle(tr("AIFF-C Encoding"));
    setAccessibleName(windowTitle());
    setWindowModality(Qt::ApplicationModal);
    mPopup = new QComboBox(this);
    mPopup->setAccessibleName(tr("Compression"));
    for (const std::string& name : controller.formatNames()) mPopup->addItem(QString::fromStdString(name));
    mPopup->setCurrentIndex(controller.selectedIndex());
    // activated fires only on user choice, not for the setCurrentIndex above, so the preselection
    // is not echoed back to the controller.
    connect(mPopup, &QComboBox::activated, this, [this](int index) { mController.takeSelectedIndex(index); });

    auto* label = new QLabel(tr("&Compression:"), this);
    label->setBuddy(mPopup);
    auto* form = new QFormLayout;
    form->addRow(label, mPopup);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(tr("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &EncodingDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &EncodingDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    mPopup->setFocus();
}

void EncodingDialog::accept()
{
    // The controller records the outcome before the dialog closes, so run's caller can read it
    // right after exec returns.
    mController.ok();
    QDialog::accept();
}

void EncodingDialog::reject()
{
    mController.cancel();
    QDialog::reject();
}

void EncodingDialog::run(EncodingController& controller, QWidget* parent)
{
    EncodingDialog dialog(controller, parent);
    dialog.exec();
}

bool EncodingDialog::askForCompression(SoundDocument& document, const std::string& type, QWidget* parent)
{
    const DocumentType* row = DocumentTypes::named(type);
    // An unknown type, a type without a compression option, or a document not asking on save all
    // let the save go on unasked.
    if (!row || !row->compression || !document.showOptionsWindowOnSave()) return true;
    const CompressionOption& option = *row->compression;

    // The compression the document already has is offered first, when it is one.
    uint32_t preselected = kAudioFormatAppleIMA4;
    // Only a string value under the option's metadata key is used; text that option.named does not
    // recognise keeps the IMA 4:1 default.
    if (const MetadataPtr metadata = document.metadata()) {
        const auto it = metadata->find(option.metadataKey);
        const auto* text = it == metadata->end() ? nullptr : std::get_if<std::string>(&it->second);
        if (text) {
            if (const auto code = option.named(*text)) preselected = *code;
        }
    }
    const auto controller = EncodingController::initWithDataFormat(preselected);
    if (!controller) return true;   // no list of encoders: the writer keeps its default
    run(*controller, parent);
    // Cancel abandons the save.
    if (!controller->success()) return false;

    std::string error;
    // The chosen format's four-character code becomes this type's metadata key and value; if that
    // fails, the reason is logged and the save goes on without storing a choice.
    const auto setting = DocumentTypes::compressionSetting(type, fourCCToString(controller->dataFormat()), "Compression", &error);
    if (!setting) {
        Log::format("Compression not taken: %s", error.c_str());
        return true;
    }
    document.setMetadata(metadataWith(document.metadata(), setting->first, setting->second));
    // Cleared so later saves of this document skip the question.
    document.setShowOptionsWindowOnSave(false);
    return true;
}

} // namespace aurovel
