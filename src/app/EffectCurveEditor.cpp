#include "app/EffectCurveEditor.h"

#include <QGridLayout>
#include <algorithm>

#include "filters/Filter.h"

namespace aurovel {

EffectCurveEditor::EffectCurveEditor(Filter& filter, int parameterIndex, QWidget* parent)
    : QWidget(parent),
      mFilter(filter),
      mParameterIndex(parameterIndex),
      mChart(new EditableScatterChart(this)),
      mLegend(new ChartLegend(this)),
      mReset(new QPushButton(QObject::tr("&Reset Curve"), this))
{
    mChart->setMarginWidth(8.0f);
    mLegend->setChart(mChart);
    mReset->setAccessibleName(QObject::tr("Reset curve"));
    mReset->setAutoDefault(false);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(2);
    layout->addWidget(mLegend, 0, 0);
    layout->addWidget(mChart, 0, 1);
    layout->addWidget(mReset, 1, 1, Qt::AlignRight);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(0, 1);
    setFocusProxy(mChart);

    mChart->setEditHandler([this] { takeChartPoints(); });
    connect(mReset, &QPushButton::clicked, this, [this] {
        resetCurve();
        refresh();
        if (mCurveChanged) mCurveChanged();
    });
    // Changes made elsewhere; comparing one pointer is all a tick costs.
    mWatch.setInterval(100);
    connect(&mWatch, &QTimer::timeout, this, [this] { refresh(); });
    mWatch.start();
}

void EffectCurveEditor::refresh()
{
    std::shared_ptr<const ParameterValues> values = mFilter.parameterValues();
    if (values == mShown || mChart->isDragging()) return;
    mShown = values;
    const int selected = mChart->selectedIndex();
    // In order of x, as the effect applies them (points given out of order by a
    // script keep their order among equal x).
    std::vector<ChartPoint> points = ChartModel::pointsFromList(mFilter.parameterValue(mParameterIndex).list());
    std::stable_sort(points.begin(), points.end(), [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; });
    mChart->setDataPoints(std::move(points));
    mChart->setSelectedIndex(selected);
}

void EffectCurveEditor::takeChartPoints()
{
    std::string error;
    if (mFilter.setParameterValue(mParameterIndex, ParameterValue(ChartModel::listFromPoints(mChart->dataPoints())),
                                  &error)) {
        mShown = mFilter.parameterValues();
        mLastError.clear();
        if (mCurveChanged) mCurveChanged();
        return;
    }
    // Refused (too many points): the chart goes back to the effect's curve.
    mLastError = error;
    mShown.reset();
    mChart->cancelDrag();
    refresh();
}

} // namespace aurovel
