/*
 * A standalone window that measures the loudness of a DocumentSource and shows integrated
 * loudness, loudness range and true peak in read-only fields. process runs
 * LoudnessMeasurement::measure into mLoudness under a WindowProgressSheet. Then showValues fills
 * or blanks the fields and writes the status line. The constructor leaves everything blank; the
 * Measure Again button and outside callers measure through process.
 */
#include "app/LoudnessWindow.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/WindowProgressSheet.h"
#include "datasource/DocumentSource.h"

namespace aurovel {

namespace {

// Read-only and right-aligned, wide enough for a value such as "-000.0 dBTP" plus 16 pixels of
// frame.
QLineEdit* valueField(QWidget* parent, const QString& name)
{
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    field->setAccessibleName(name);
    field->setAlignment(Qt::AlignRight);
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("-000.0 dBTP")) + 16);
    return field;
}

} // namespace

LoudnessWindow::LoudnessWindow(std::shared_ptr<DocumentSource> source, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window), mSource(std::move(source))
{
    // Close, Escape and the window frame all end in close(), which then deletes the window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Loudness of %1").arg(title));
    setAccessibleName(tr("Loudness"));

    mIntegrated = valueField(this, tr("Integrated loudness"));
    mRange = valueField(this, tr("Loudness range"));
    mTruePeak = valueField(this, tr("True peak"));
    auto* form = new QFormLayout;
    // The buddy lets each label's mnemonic move focus to its field.
    auto addRow = [&](const QString& text, QLineEdit* field) {
        auto* label = new QLabel(text, this);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    addRow(tr("&Integrated loudness:"), mIntegrated);
    addRow(tr("Loudness &range:"), mRange);
    addRow(tr("&True peak:"), mTruePeak);

    mStatus = new QLabel(this);
    mStatus->setAccessibleName(tr("Measurement status"));
    mStatus->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* again = buttons->addButton(tr("&Measure Again"), QDialogButtonBox::ActionRole);
    again->setAccessibleName(tr("Measure Again"));
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setAccessibleName(tr("Close"));
    // Return activates Close.
    close->setDefault(true);
    connect(again, &QPushButton::clicked, this, [this] { process(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(mStatus);
    layout->addStretch(1);
    layout->addWidget(buttons);
    setTabOrder(mIntegrated, mRange);
    setTabOrder(mRange, mTruePeak);
    setTabOrder(mTruePeak, again);
    setTabOrder(again, close);
    showValues(false);
}

LoudnessWindow::~LoudnessWindow() = default;

bool LoudnessWindow::process()
{
    // Without a source nothing is measured and the fields stay as they are.
    if (!mSource) return false;
    std::string error;
    LoudnessMeasurement::Outcome outcome = LoudnessMeasurement::Outcome::Failed;
    {
        WindowProgressSheet progress(this);
        progress.setTitle(tr("Measuring Loudness").toStdString());
        // measure writes into mLoudness; when it fails, showValues(false) blanks the fields, so
        // those contents are not displayed.
        outcome = LoudnessMeasurement::measure(*mSource, mLoudness, &progress, &error);
        progress.close();
    }
    const bool measured = outcome == LoudnessMeasurement::Outcome::Measured;
    showValues(measured);
    // Cancelled and failed both return false but get different messages; these run after
    // showValues(false) has cleared the status.
    if (outcome == LoudnessMeasurement::Outcome::Cancelled) mStatus->setText(tr("The measurement was cancelled."));
    else if (!measured) mStatus->setText(tr("The loudness could not be measured: %1").arg(QString::fromStdString(error)));
    return measured;
}

void LoudnessWindow::showValues(bool measured)
{
    // An empty string when not measured, otherwise the formatted value, a space and the unit.
    auto text = [&](double value, const char* unit) {
        if (!measured) return QString();
        return QString::fromStdString(LoudnessMeasurement::format(value)) + ' ' + QString::fromLatin1(unit);
    };
    mIntegrated->setText(text(mLoudness.integrated, "LUFS"));
    mRange->setText(text(mLoudness.range, "LU"));
    mTruePeak->setText(text(mLoudness.truePeak, "dBTP"));
    if (measured) {
        const double seconds = mSource ? mSource->duration() : 0.0;
        // A non-finite integrated value is reported as silence or too-short input instead of a
        // duration.
        mStatus->setText(std::isfinite(mLoudness.integrated)
                             ? tr("Measured over %1 s.").arg(QString::number(seconds, 'f', 2))
                             : tr("Silent, or shorter than 0.4 s: no integrated loudness."));
    } else {
        mStatus->clear();
    }
}

} // namespace aurovel
