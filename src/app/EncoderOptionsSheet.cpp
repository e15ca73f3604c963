/*
 * Builds a modal form from the EncoderOptionsForm of one save type and writes the answers back
 * into it. Each field becomes a pop-up when it has choices, else a line edit with its range shown
 * beside it. takeValues copies every control's value into the form. That happens on each pop-up
 * change, so updateEnabled can ask the form which options apply, and again on OK before the form
 * is applied to the document. askForOptions runs the whole exchange and reports whether the save
 * may go on.
 */
#include "app/EncoderOptionsSheet.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "document/SoundDocument.h"

namespace aurovel {

namespace {

// "&Quality:" without the mnemonic and the colon, for accessible names.
QString plainName(const std::string& label)
{
    // Every ampersand is removed, but only one trailing colon, so "&Quality:" becomes "Quality".
    QString text = QString::fromStdString(label);
    text.remove('&');
    if (text.endsWith(':')) text.chop(1);
    return text;
}

} // namespace

EncoderOptionsSheet::EncoderOptionsSheet(SoundDocument& document, const std::string& type, QWidget* parent)
    : QDialog(parent), mDocument(document), mForm(document, type)
{
    setWindowTitle(QString::fromStdString(mForm.title()));
    setAccessibleName(windowTitle());
    setWindowModality(Qt::WindowModal);

    auto* form = new QFormLayout;
    QWidget* previous = nullptr;
    for (const EncoderOptionsForm::Field& field : mForm.fields()) {
        QWidget* control = nullptr;
        if (!field.choices.empty()) {
            auto* popup = new QComboBox(this);
            for (const std::string& choice : field.choices)
                popup->addItem(QString::fromStdString(EncoderOptionsForm::choiceTitle(field.name, choice)),
                               QString::fromStdString(choice));
            // findData gives -1 when the stored value is not among the choices, so the first
            // choice is shown instead.
            popup->setCurrentIndex(std::max(0, popup->findData(QString::fromStdString(field.value))));
            // Only pop-ups re-evaluate enabling; a line edit's text reaches the form only through
            // the next takeValues.
            connect(popup, &QComboBox::currentIndexChanged, this, [this] { updateEnabled(); });
            control = popup;
        } else {
            auto* edit = new QLineEdit(QString::fromStdString(field.value), this);
            edit->setToolTip(QString::fromStdString(field.range));
            control = edit;
        }
        control->setAccessibleName(plainName(field.label));
        auto* label = new QLabel(QString::fromStdString(field.label), this);
        label->setBuddy(control);
        // A field with a range gets the range label beside its control, and the control takes the
        // extra width.
        if (field.range.empty()) {
            form->addRow(label, control);
        } else {
            auto* row = new QHBoxLayout;
            row->addWidget(control, 1);
            auto* range = new QLabel(QString::fromStdString("(" + field.range + ")"), this);
            row->addWidget(range);
            form->addRow(label, row);
        }
        // Tab order follows the form's field order, not widget creation side effects.
        if (previous) setTabOrder(previous, control);
        previous = control;
        // Keyed by field name; a second field with the same name would replace the first control
        // here.
        mControls[field.name] = control;
    }
    mProblem = new QLabel(this);
    mProblem->setAccessibleName(tr("Problem"));
    mProblem->setWordWrap(true);
    // Stays hidden until accept fails to apply the form.
    mProblem->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(tr("OK"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(tr("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &EncoderOptionsSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &EncoderOptionsSheet::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(mProblem);
    layout->addWidget(buttons);
    // Sets the starting enabled state before the sheet is shown, which also writes the initial
    // control values back into the form.
    updateEnabled();
    if (!mForm.fields().empty()) mControls[mForm.fields().front().name]->setFocus();
}

QWidget* EncoderOptionsSheet::control(const std::string& name) const
{
    const auto it = mControls.find(name);
    return it == mControls.end() ? nullptr : it->second;
}

void EncoderOptionsSheet::takeValues()
{
    // The map iterates in name order, not field order; each value is set independently.
    for (const auto& [name, control] : mControls) {
        if (auto* popup = qobject_cast<QComboBox*>(control)) {
            mForm.setValue(name, popup->currentData().toString().toStdString());
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            mForm.setValue(name, edit->text().trimmed().toStdString());
        }
    }
}

void EncoderOptionsSheet::updateEnabled()
{
    takeValues();
    // Each control follows the form's answer for its own option name.
    for (const auto& [name, control] : mControls) control->setEnabled(mForm.isEnabled(name));
}

void EncoderOptionsSheet::accept()
{
    takeValues();
    std::string error;
    // On failure the sheet stays open with the reason shown, so the user can correct the value and
    // press OK again.
    if (!mForm.apply(mDocument, &error)) {
        mProblem->setText(QString::fromStdString(error));
        mProblem->show();
        return;
    }
    QDialog::accept();
}

bool EncoderOptionsSheet::askForOptions(SoundDocument& document, const std::string& type, QWidget* parent)
{
    // A type that needs no options, or a document that no longer wants them asked, lets the save
    // proceed without a sheet.
    if (!EncoderOptionsForm::wanted(document, type)) return true;
    EncoderOptionsSheet sheet(document, type, parent);
    // Accepted is reached only after apply succeeded; Cancel or closing the sheet returns false.
    return sheet.exec() == QDialog::Accepted;
}

} // namespace aurovel
