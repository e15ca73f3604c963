#pragma once
// The average spectrum of a selection: a level-against-frequency chart (20 Hz
// to 25 kHz on a logarithmic axis, -80 to 0 dB) with choices of FFT size and
// window function. Each window keeps the range it was opened with; every choice
// analyses it again. The choices are remembered for the next window.
#include <QWidget>
#include <memory>
#include <vector>

class QButtonGroup;

namespace aurovel {

class ChartLegend;
class DocumentSource;
class FourierSpectrumAnalysis;
class ScatterChart;

class SpectrumWindow : public QWidget {
public:
    // A new window over `source`; it deletes itself when closed.
    SpectrumWindow(std::shared_ptr<DocumentSource> source, const QString& title, QWidget* parent = nullptr);
    ~SpectrumWindow() override;

    // Analyses the range again with the current choices (shows a progress sheet
    // when it takes long; a cancel shows the blocks done).
    void process();
    ScatterChart* chart() const { return mChart; }
    const FourierSpectrumAnalysis& analysis() const { return *mAnalysis; }
    void setFftSize(int size);
    void setWindowType(int type);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<FourierSpectrumAnalysis> mAnalysis;
    ScatterChart* mChart;
    ChartLegend* mLegend;
    QButtonGroup* mSizes;
    QButtonGroup* mWindows;
};

} // namespace aurovel
