/*
 * Shows the average spectrum of a document source in its own top-level window. The constructor
 * builds a ScatterChart with a dB legend beside it, plus two radio-button groups: one for the
 * window function and one for the FFT size. A click on either group goes through setWindowType or
 * setFftSize. Each of these updates the FourierSpectrumAnalysis, checks the matching button and
 * calls process(). process() replaces the chart's points only when the analysis succeeds. Closing
 * the window saves the analysis choices as defaults.
 */
#include "app/SpectrumWindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include "analysis/FourierSpectrumAnalysis.h"
#include "app/ChartLegend.h"
#include "app/ScatterChart.h"
#include "app/WindowProgressSheet.h"
#include "datasource/DocumentSource.h"

namespace aurovel {

namespace {
// These sizes are also the ids of the size buttons, so mSizes->button(size) finds a button
// directly from a point count. The constructor dereferences that lookup unchecked, so the snapped
// size has to be one of these four.
constexpr int kSizes[] = {512, 1024, 2048, 4096};
// The array index is the window type, and it is used as the button id in mWindows.
const char* const kWindowTitles[] = {"Ha&nning", "Ha&mming", "&Blackman", "&Rectangular"};
const char* const kSizeTitles[] = {"&512 points", "&1024 points", "&2048 points", "&4096 points"};
} // namespace

SpectrumWindow::SpectrumWindow(std::shared_ptr<DocumentSource> source, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window), mAnalysis(std::make_unique<FourierSpectrumAnalysis>())
{
    // The window deletes itself on close, and its destructor then frees the unique_ptr analysis.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Spectrum of %1").arg(title));
    setAccessibleName(tr("Spectrum"));
    mAnalysis->setSource(std::move(source));

    mChart = new ScatterChart(this);
    mChart->setAccessibleName(tr("Spectrum chart"));
    mChart->setMarginWidth(8.0f);
    mChart->setXAxis({20.0f, 25000.0f, 0.0f, 0.0f, true});
    mChart->setYAxis({-80.0f, 0.0f, 10.0f, 5.0f, false});
    mChart->setLineWidth(1.0f);
    mChart->setXLabels({{41.0f, tr("41 Hz")}, {100.0f, tr("100 Hz")}, {500.0f, tr("500 Hz")}, {1000.0f, tr("1 kHz")},
                        {5000.0f, tr("5 kHz")}, {10000.0f, tr("10 kHz")}});
    mChart->setPointDescriber([](const ChartPoint& p) {
        return tr("%1 Hz, %2 dB").arg(QString::number(p.x, 'f', 0), QString::number(p.y, 'f', 1));
    });
    mLegend = new ChartLegend(this);
    mLegend->setAccessibleName(tr("Level scale"));
    mLegend->setChart(mChart);
    mLegend->setMinimum(-80.0f);
    mLegend->setMaximum(0.0f);
    mLegend->setUnit(10.0f);
    mLegend->setFormat(QStringLiteral("%3.0f dB"));

    auto* windows = new QGroupBox(tr("Window"), this);
    auto* windowLayout = new QVBoxLayout(windows);
    mWindows = new QButtonGroup(this);
    for (int type = 0; type < 4; ++type) {
        auto* button = new QRadioButton(tr(kWindowTitles[type]), windows);
        // The mnemonic marker is stripped for the accessible name, so "Ha&nning" is read as
        // "Hanning".
        button->setAccessibleName(QString(tr(kWindowTitles[type])).remove('&'));
        mWindows->addButton(button, type);
        windowLayout->addWidget(button);
    }
    auto* sizes = new QGroupBox(tr("FFT size"), this);
    auto* sizeLayout = new QVBoxLayout(sizes);
    mSizes = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        auto* button = new QRadioButton(tr(kSizeTitles[i]), sizes);
        button->setAccessibleName(QString(tr(kSizeTitles[i])).remove('&'));
        mSizes->addButton(button, kSizes[i]);
        sizeLayout->addWidget(button);
    }
    // A stored type outside 0 to 3 falls back to 0, because button(type) would otherwise be null
    // on the next line.
    const int type = mAnalysis->fftWindowType() >= 0 && mAnalysis->fftWindowType() < 4 ? mAnalysis->fftWindowType() : 0;
    mWindows->button(type)->setChecked(true);
    // The stored size is snapped and written back, so the analysis and the checked button agree
    // before the first run.
    const int size = FourierSpectrumAnalysis::snappedFftSize(mAnalysis->fftSize());
    mAnalysis->setFftSize(size);
    mSizes->button(size)->setChecked(true);

    auto* chartRow = new QHBoxLayout;
    chartRow->setSpacing(2);
    chartRow->addWidget(mLegend);
    chartRow->addWidget(mChart, 1);
    auto* choices = new QVBoxLayout;
    choices->addWidget(windows);
    choices->addWidget(sizes);
    choices->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(chartRow, 1);
    layout->addLayout(choices);
    resize(760, 380);

    // idClicked passes the button id: a window type index for one group, an FFT size in points for
    // the other.
    connect(mWindows, &QButtonGroup::idClicked, this, [this](int id) { setWindowType(id); });
    connect(mSizes, &QButtonGroup::idClicked, this, [this](int id) { setFftSize(id); });
}

SpectrumWindow::~SpectrumWindow() = default;

void SpectrumWindow::setFftSize(int size)
{
    // When the analysis refuses the size, neither the buttons nor the chart change.
    if (!mAnalysis->setFftSize(size)) return;
    // The lookup is guarded because a size set from code need not have a button.
    if (QAbstractButton* button = mSizes->button(size)) button->setChecked(true);
    process();
}

void SpectrumWindow::setWindowType(int type)
{
    // The window type's result is not checked, so the range is always analysed again.
    mAnalysis->setFftWindowType(type);
    if (QAbstractButton* button = mWindows->button(type)) button->setChecked(true);
    process();
}

void SpectrumWindow::process()
{
    std::vector<float> result;
    bool ok = false;
    {
        // The inner scope destroys the progress sheet before the chart is touched.
        WindowProgressSheet progress(this);
        progress.setTitle(tr("Analyzing Audio").toStdString());
        ok = mAnalysis->process(result, &progress);
        progress.close();
    }
    if (!ok) return;   // the chart keeps what it showed
    const auto source = mAnalysis->source();
    // Without a source, frequencies are computed at 44100 Hz.
    const double rate = source ? source->sampleRate() : 44100.0;
    std::vector<ChartPoint> points;
    // The analysis's (x, y) pairs are copied into the chart's own point type.
    for (const auto& [x, y] : FourierSpectrumAnalysis::chartPoints(result, rate)) points.push_back({x, y});
    mChart->setDataPoints(std::move(points));
}

void SpectrumWindow::closeEvent(QCloseEvent* event)
{
    // The choices are saved before the base close handling, so the next window opens with them.
    mAnalysis->saveDefaults();
    QWidget::closeEvent(event);
}

} // namespace aurovel
