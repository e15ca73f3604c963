/*
 * A modal dialog with a sample-rate spin box, a sample-size pop-up and a channel spin box, all
 * seeded from a default-constructed AssumedFormat. ask() runs it. format() reads the three
 * controls back and refuses a combination that isUsableAssumedFormat rejects.
 */
#include "app/AssumedFormatDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "values/SampleRate.h"

namespace aurovel {

AssumedFormatDialog::AssumedFormatDialog(const QString& fileName, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Open Sound Designer II File"));
    setAccessibleName(windowTitle());
    setMinimumWidth(420);
    auto* message = new QLabel(
        tr("\"%1\" has lost the resources that say what its samples are. It opens once you say how it was "
           "recorded; wrong values give noise, and nothing in the file changes.")
            .arg(fileName));
    message->setWordWrap(true);

    // The controls open on the values a default-constructed AssumedFormat holds.
    const AssumedFormat defaults;
    mRate = new QDoubleSpinBox;
    // The rate limits come from SampleRate.h, so the spin box cannot produce a rate outside them.
    mRate->setRange(kMinSampleRate, kMaxSampleRate);
    mRate->setDecimals(1);
    mRate->setSuffix(tr(" Hz"));
    mRate->setValue(defaults.sampleRate);
    mRate->setAccessibleName(tr("Sample rate"));
    mSize = new QComboBox;
    // Each item carries its bit count as data. format() reads it back through currentData(), and
    // findData selects the default size by that number.
    for (int bits : {8, 16, 24, 32}) mSize->addItem(tr("%1 bits").arg(bits), bits);
    mSize->setCurrentIndex(mSize->findData(defaults.sampleSize));
    mSize->setAccessibleName(tr("Sample size"));
    mChannels = new QSpinBox;
    mChannels->setRange(1, 65535);
    mChannels->setValue(defaults.channels);
    mChannels->setAccessibleName(tr("Channels"));

    auto* form = new QFormLayout;
    form->addRow(tr("Sample rate:"), mRate);
    form->addRow(tr("Sample size:"), mSize);
    form->addRow(tr("Channels:"), mChannels);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Open)->setAccessibleName(tr("Open"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(tr("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

std::optional<AssumedFormat> AssumedFormatDialog::format() const
{
    // Built in the order rate, size, channels, the same fields the defaults are read from above.
    const AssumedFormat format{mRate->value(), mSize->currentData().toInt(), mChannels->value()};
    // The controls' ranges alone do not make a usable format, so the whole combination is checked
    // here.
    if (!isUsableAssumedFormat(format)) return std::nullopt;
    return format;
}

std::optional<AssumedFormat> AssumedFormatDialog::ask(const QString& fileName, QWidget* parent)
{
    AssumedFormatDialog dialog(fileName, parent);
    // Cancelling and an accepted but unusable format both give nullopt.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.format();
}

} // namespace aurovel
