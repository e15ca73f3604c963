/*
 * Wraps a TimeFieldModel in a line edit and a units pop-up. The model holds the time, units and
 * sample rate and produces the displayed text. Every change goes into the model first, then
 * showText rewrites both controls from it. time() parses whatever text is in the field, which is
 * why the model is mutable.
 */
#include "app/TimeField.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>

namespace aurovel {

TimeField::TimeField(const QString& name, QWidget* parent) : QWidget(parent)
{
    mEdit = new QLineEdit(this);
    mEdit->setAccessibleName(name);
    mEdit->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0:00:00.000 ")) + 8);
    mUnits = new QComboBox(this);
    mUnits->setAccessibleName(tr("%1 units").arg(name));
    for (int item = 0; item < TimeFieldModel::kUnitItems; ++item)
        mUnits->addItem(tr(TimeFieldModel::itemTitle(item)));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mEdit, 1);
    layout->addWidget(mUnits);
    setFocusProxy(mEdit);
    showText();
    connect(mUnits, &QComboBox::activated, this, [this](int item) { unitsChanged(item); });
}

double TimeField::time() const
{
    // fieldChanged parses the text into the model and returns its seconds, so this const method
    // updates the mutable model.
    return mModel.fieldChanged(mEdit->text().toStdString());
}

void TimeField::setTime(double seconds)
{
    mModel.setTime(seconds);
    showText();
}

void TimeField::setUnits(int units)
{
    // The typed text is parsed first, so an uncommitted value survives the unit switch. An
    // unreadable text (t < 0) leaves the model's time as it was.
    mModel.fieldChanged(mEdit->text().toStdString());
    const double t = mModel.time();
    mModel.setUnits(units);
    if (t >= 0.0) mModel.setTime(t);
    showText();
}

void TimeField::setSampleRate(double rate)
{
    // The time is captured in seconds before the rate changes, then set again, so the same moment
    // is shown under the new rate.
    const double t = time();
    mModel.setSampleRate(rate);
    if (t >= 0.0) mModel.setTime(t);
    showText();
}

void TimeField::setEnabled(bool enabled)
{
    mEdit->setEnabled(enabled);
    mUnits->setEnabled(enabled);
}

void TimeField::unitsChanged(int item)
{
    mModel.unitsChanged(item, mEdit->text().toStdString());
    showText();
}

void TimeField::showText()
{
    mEdit->setText(QString::fromStdString(mModel.text()));
    // Signals are blocked so moving the pop-up from code does not report a change.
    const QSignalBlocker block(mUnits);
    mUnits->setCurrentIndex(mModel.unitsItem());
}

} // namespace aurovel
