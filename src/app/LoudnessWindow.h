#pragma once
// The loudness of a selection: integrated loudness (LUFS), loudness range (LU)
// and true peak (dBTP), measured when the window opens, with the editor's
// progress display (Cancel leaves the values blank). Each window keeps the range
// it was opened with; Measure Again reads it anew (after edits).
#include <QWidget>
#include <memory>

#include "analysis/LoudnessMeasurement.h"

class QLabel;
class QLineEdit;

namespace aurovel {

class DocumentSource;

class LoudnessWindow : public QWidget {
    Q_OBJECT
public:
    // A new window over `source`; it deletes itself when closed.
    LoudnessWindow(std::shared_ptr<DocumentSource> source, const QString& title, QWidget* parent = nullptr);
    ~LoudnessWindow() override;

    // Measures the range; false when cancelled or failed (the fields say so).
    bool process();
    const Loudness& loudness() const { return mLoudness; }
    QLineEdit* integratedField() const { return mIntegrated; }
    QLineEdit* rangeField() const { return mRange; }
    QLineEdit* truePeakField() const { return mTruePeak; }

private:
    void showValues(bool measured);

    std::shared_ptr<DocumentSource> mSource;
    Loudness mLoudness;
    QLineEdit* mIntegrated;
    QLineEdit* mRange;
    QLineEdit* mTruePeak;
    QLabel* mStatus;
};

} // namespace aurovel
