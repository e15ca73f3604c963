/*
 * Builds a form with one labelled line edit per TagsModel field, chained in tab order and ending
 * at OK and then Cancel. A hidden refusal label sits in the body. windowDidLoad copies the model's
 * texts into the edits. completeAction copies every edit back, lets the model check them, and only
 * then applies them to the document and closes. On refusal it shows the reason and stays open.
 */
#include "app/TagsSheet.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "commands/TagEdit.h"
#include "document/SoundDocument.h"

namespace aurovel {

TagsSheet::TagsSheet(std::shared_ptr<SoundDocument> document, QWidget* window)
    : DocumentSheet(tr(TagsModel::kTitle), document, window), mModel(*document)
{
    QWidget* previous = nullptr;
    for (size_t i = 0; i < TagsModel::kFieldCount; ++i) {
        const TagsModel::Field& field = TagsModel::fields()[i];
        auto* edit = new QLineEdit(this);
        edit->setAccessibleName(tr(field.accessibleName));
        // Each edit is capped at kMaxTagBytes characters.
        edit->setMaxLength(static_cast<int>(TagsModel::kMaxTagBytes));
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 28);
        auto* label = new QLabel(tr(field.label), this);
        label->setBuddy(edit);
        form()->addRow(label, edit);
        if (previous) setTabOrder(previous, edit);
        previous = edit;
        mFields[i] = edit;
    }
    // previous is the last edit here, which needs kFieldCount to be at least 1; windowDidLoad
    // relies on the same through mFields[0].
    setTabOrder(previous, buttons()->button(QDialogButtonBox::Ok));
    setTabOrder(buttons()->button(QDialogButtonBox::Ok), buttons()->button(QDialogButtonBox::Cancel));

    mRefusal = new QLabel(this);
    mRefusal->setAccessibleName(tr("Why the tags cannot be changed"));
    mRefusal->setWordWrap(true);
    mRefusal->hide();
    // The label goes at position 1 of the body layout.
    body()->insertWidget(1, mRefusal);
    setActionName(TagEdit::kActionName);
}

void TagsSheet::windowDidLoad()
{
    for (size_t i = 0; i < TagsModel::kFieldCount; ++i) mFields[i]->setText(QString::fromStdString(mModel.text(i)));
    mFields[0]->selectAll();
    mFields[0]->setFocus();
}

void TagsSheet::completeAction()
{
    // Every field is copied before the check, so the model judges the whole set together.
    for (size_t i = 0; i < TagsModel::kFieldCount; ++i) mModel.setText(i, mFields[i]->text().toStdString());
    std::string error;
    if (!mModel.check(&error)) {
        mRefusal->setText(QString::fromStdString(error));
        mRefusal->show();
        // Returning here leaves the sheet open with the user's edits intact.
        return;
    }
    // The tags are applied only after the check has passed.
    mModel.apply(document());
    endSheetWithReturnCode(1);
}

} // namespace aurovel
