#pragma once
// The common part of the curve editors of effects whose setting is a curve of
// points (the graphic equaliser, the special fade): an EditableScatterChart with
// a legend beside it, kept in step with one list parameter of the effect.
//
// Each edit writes the chart's points to the effect as a whole new value, so a
// preview pulling the effect on its worker sees either the old curve or the new
// one, never half an edit. A change made elsewhere (a preset, a reset, a script)
// shows on the chart: refresh() takes it at once, and a light timer notices it
// otherwise. The effect must outlive the editor.
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/ChartLegend.h"
#include "app/EditableScatterChart.h"
#include "filters/ParameterValue.h"

namespace aurovel {

class Filter;

class EffectCurveEditor : public QWidget {
public:
    EditableScatterChart* chart() const { return mChart; }
    ChartLegend* legend() const { return mLegend; }
    QPushButton* resetButton() const { return mReset; }
    Filter& filter() const { return mFilter; }
    // Why the effect refused the last edit (the chart then shows the effect's
    // curve again); empty after an accepted one.
    const std::string& lastError() const { return mLastError; }

public:
    // Shows the effect's current curve when it changed since last shown.
    void refresh();
    // The effect's factory curve.
    virtual void resetCurve() = 0;

    // Called when the effect took a new curve from the chart or the reset button.
    void setCurveChangedHandler(std::function<void()> handler) { mCurveChanged = std::move(handler); }

protected:
    EffectCurveEditor(Filter& filter, int parameterIndex, QWidget* parent);

private:
    void takeChartPoints();

    Filter& mFilter;
    int mParameterIndex;
    EditableScatterChart* mChart;
    ChartLegend* mLegend;
    QPushButton* mReset;
    QTimer mWatch;
    std::shared_ptr<const ParameterValues> mShown;
    std::string mLastError;
    std::function<void()> mCurveChanged;
};

} // namespace aurovel
