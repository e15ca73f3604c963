// The chart pieces of the effect dialogs, driven with the mouse and the keys;
// each edit must reach the effect's parameter as a whole new value.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <vector>

#include "app/ChartLegend.h"
#include "app/EditableScatterChart.h"
#include "app/FadeSpecialCurve.h"
#include "app/FirResponseChart.h"
#include "app/GraphicEqualizerCurve.h"
#include "dialogs/ResponseCurve.h"
#include "filters/AmplifyVolume.h"
#include "filters/FadeSpecial.h"
#include "filters/GraphicEqualizer.h"
#include "filters/HighPassFilter.h"
#include "filters/LowPassFilter.h"

using namespace aurovel;

namespace {

QPoint at(const ScatterChart* chart, float x, float y)
{
    return QPoint(qRound(chart->horizontalPositionOfX(x)), qRound(chart->verticalPositionOfY(y)));
}

void send(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF global = widget->mapToGlobal(QPointF(pos));
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), global, button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

void drag(QWidget* widget, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    send(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
    send(widget, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton, modifiers);
    send(widget, QEvent::MouseMove, to, Qt::LeftButton, modifiers);
    send(widget, QEvent::MouseButtonRelease, to, Qt::NoButton, modifiers);
}

template <typename Editor>
std::unique_ptr<Editor> showEditor(Filter& filter)
{
    auto editor = std::make_unique<Editor>(filter);
    editor->resize(480, 300);
    editor->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    return editor;
}

std::vector<double> points(const Filter& filter)
{
    return filter.parameterValue(0).list();
}

} // namespace

TEST(Charts, EqualizerClickAddsDragMovesDoubleClickRemoves)
{
    GraphicEqualizer eq;
    ASSERT_TRUE(eq.setDataPoints(GraphicEqualizer::factoryDefaultDataPoints()));
    auto editor = showEditor<GraphicEqualizerCurve>(eq);
    EditableScatterChart* chart = editor->chart();
    ASSERT_EQ(chart->dataPoints().size(), 2u);

    // A click on an empty spot adds a point between the ends.
    const auto before = eq.parameterValues();
    const QPoint spot = at(chart, 1000.0f, -12.0f);
    QTest::mouseClick(chart, Qt::LeftButton, Qt::NoModifier, spot);
    std::vector<double> curve = points(eq);
    ASSERT_EQ(curve.size(), 6u);
    EXPECT_NEAR(curve[2], 1000.0, 40.0);
    EXPECT_NEAR(curve[3], -12.0, 0.5);
    // The old curve was replaced, never changed in place under a preview.
    EXPECT_EQ((*before)[0].list(), GraphicEqualizer::factoryDefaultDataPoints());
    EXPECT_NE(before, eq.parameterValues());

    // Dragging it past the last point stops just short of it.
    drag(chart, spot, QPoint(chart->width() + 50, at(chart, 1000.0f, 12.0f).y()));
    curve = points(eq);
    ASSERT_EQ(curve.size(), 6u);
    EXPECT_NEAR(curve[2], 25000.0 - 0.01, 0.01);
    EXPECT_NEAR(curve[3], 12.0, 0.5);
    EXPECT_EQ(curve[4], 25000.0);

    // Double-click removes it; the ends are never removed.
    const QPoint moved = at(chart, static_cast<float>(curve[2]), static_cast<float>(curve[3]));
    QTest::mouseDClick(chart, Qt::LeftButton, Qt::NoModifier, moved - QPoint(8, 0));
    QTest::mouseDClick(chart, Qt::LeftButton, Qt::NoModifier, at(chart, 20.0f, 0.0f));
    // The double-click above left of the point hit empty space: find the point itself.
    curve = points(eq);
    while (curve.size() > 4) {
        const QPoint p = at(chart, static_cast<float>(curve[2]), static_cast<float>(curve[3]));
        QTest::mouseDClick(chart, Qt::LeftButton, Qt::NoModifier, p);
        curve = points(eq);
    }
    EXPECT_EQ(curve.size(), 4u);
    EXPECT_EQ(curve[0], 20.0);
    EXPECT_EQ(curve[2], 25000.0);
}

TEST(Charts, EqualizerKeyboard)
{
    GraphicEqualizer eq;
    ASSERT_TRUE(eq.setDataPoints({20.0, 0.0, 1000.0, 0.0, 25000.0, 0.0}));
    auto editor = showEditor<GraphicEqualizerCurve>(eq);
    EditableScatterChart* chart = editor->chart();
    chart->setFocus();
    QTRY_VERIFY(chart->hasFocus());

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        size_t count;        // points after the key
        int selected;        // selected index after the key
    };
    const Step steps[] = {
        {Qt::Key_Home, Qt::NoModifier, 3, 0},    {Qt::Key_Up, Qt::NoModifier, 3, 0},
        {Qt::Key_Delete, Qt::NoModifier, 3, 0},  // the first point stays
        {Qt::Key_PageDown, Qt::NoModifier, 3, 1}, {Qt::Key_Right, Qt::ShiftModifier, 3, 1},
        {Qt::Key_Insert, Qt::NoModifier, 4, 2},  {Qt::Key_Delete, Qt::NoModifier, 3, 1},
        {Qt::Key_End, Qt::NoModifier, 3, 2},     {Qt::Key_Backspace, Qt::NoModifier, 3, 2},
        {Qt::Key_Down, Qt::NoModifier, 3, 2},
    };
    for (const Step& step : steps) {
        QTest::keyClick(chart, step.key, step.modifiers);
        EXPECT_EQ(points(eq).size(), step.count * 2) << step.key;
        EXPECT_EQ(chart->selectedIndex(), step.selected) << step.key;
    }
    const std::vector<double> curve = points(eq);
    EXPECT_EQ(curve[0], 20.0);
    EXPECT_NEAR(curve[1], 0.84, 1e-3);            // one step of 84 dB / 100
    EXPECT_NEAR(curve[2], 1000.0 * std::pow(1250.0, 0.1), 5.0);   // ten steps along the log axis
    EXPECT_EQ(curve[3], 0.0);
    EXPECT_EQ(curve[4], 25000.0);
    EXPECT_NEAR(curve[5], -0.84, 1e-3);

    // Screen readers hear the selected point.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(chart);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Chart);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString("Equaliser curve"));
    EXPECT_TRUE(accessible->text(QAccessible::Value).startsWith("Point 3 of 3: 25000 Hz, -0.8 dB"))
        << accessible->text(QAccessible::Value).toStdString();
}

TEST(Charts, EqualizerFollowsChangesMadeElsewhereAndRefusedEditsChangeNothing)
{
    GraphicEqualizer eq;
    ASSERT_TRUE(eq.setDataPoints(GraphicEqualizer::factoryDefaultDataPoints()));
    auto editor = showEditor<GraphicEqualizerCurve>(eq);
    // A preset or a script changes the curve: the chart follows without being told.
    ASSERT_TRUE(eq.setDataPoints({20.0, -6.0, 500.0, 3.0, 25000.0, 0.0}));
    QTRY_COMPARE(editor->chart()->dataPoints().size(), 3u);
    EXPECT_EQ(editor->chart()->dataPoints()[1], (ChartPoint{500.0f, 3.0f}));

    // A script's points out of order show in order of frequency.
    ASSERT_TRUE(eq.setDataPoints({20.0, 0.0, 25000.0, 0.0, 1000.0, -6.0}));
    editor->refresh();
    ASSERT_EQ(editor->chart()->dataPoints().size(), 3u);
    EXPECT_EQ(editor->chart()->dataPoints()[1], (ChartPoint{1000.0f, -6.0f}));

    // Reset gives the factory curve.
    QTest::mouseClick(editor->resetButton(), Qt::LeftButton);
    EXPECT_EQ(points(eq), GraphicEqualizer::factoryDefaultDataPoints());
    EXPECT_EQ(editor->chart()->dataPoints().size(), 2u);

    // The effect holds at most 256 points: one more is refused and the chart
    // shows the effect's curve again.
    std::vector<double> full;
    for (int i = 0; i < 256; ++i) {
        full.push_back(20.0 + i * 90.0);
        full.push_back(0.0);
    }
    ASSERT_TRUE(eq.setDataPoints(full));
    editor->refresh();
    ASSERT_EQ(editor->chart()->dataPoints().size(), 256u);
    QTest::mouseClick(editor->chart(), Qt::LeftButton, Qt::NoModifier, at(editor->chart(), 15000.0f, 18.0f));
    EXPECT_EQ(points(eq), full);
    EXPECT_EQ(editor->chart()->dataPoints().size(), 256u);
    EXPECT_FALSE(editor->lastError().empty());

    // Legend: -60 ... 24 dB every 12 dB.
    EXPECT_EQ(editor->legend()->labels(),
              QStringList({"-60 dB", "-48 dB", "-36 dB", "-24 dB", "-12 dB", "  0 dB", " 12 dB", " 24 dB"}));
}

TEST(Charts, FadeEnvelopeEdits)
{
    FadeSpecial fade;
    ASSERT_TRUE(fade.setDataPoints({0.0, 1.0, 1.0, 1.0}));
    auto editor = showEditor<FadeSpecialCurve>(fade);
    EditableScatterChart* chart = editor->chart();

    // The first point drags vertically only, to 0 % at the bottom and no lower.
    drag(chart, at(chart, 0.0f, 1.0f), at(chart, 0.4f, -0.5f));
    std::vector<double> envelope = points(fade);
    EXPECT_EQ(envelope, (std::vector<double>{0.0, 0.0, 1.0, 1.0}));

    // A click adds a point; Shift keeps its x while dragging.
    const QPoint middle = at(chart, 0.5f, 0.5f);
    QTest::mouseClick(chart, Qt::LeftButton, Qt::NoModifier, middle);
    drag(chart, middle, at(chart, 0.8f, 0.25f), Qt::ShiftModifier);
    envelope = points(fade);
    ASSERT_EQ(envelope.size(), 6u);
    EXPECT_NEAR(envelope[2], 0.5, 0.01);
    EXPECT_NEAR(envelope[3], 0.25, 0.01);
    EXPECT_FLOAT_EQ(fade.levelAtPosition(0.25f), static_cast<float>(envelope[3] * 0.5));

    // Alt-click removes it; on the last point it removes nothing.
    QTest::mouseClick(chart, Qt::LeftButton, Qt::AltModifier, at(chart, 1.0f, 1.0f));
    EXPECT_EQ(points(fade).size(), 6u);
    QTest::mouseClick(chart, Qt::LeftButton, Qt::AltModifier,
                      at(chart, static_cast<float>(envelope[2]), static_cast<float>(envelope[3])));
    EXPECT_EQ(points(fade), (std::vector<double>{0.0, 0.0, 1.0, 1.0}));

    EXPECT_EQ(editor->legend()->labels(), QStringList({"  0 %", " 25 %", " 50 %", " 75 %", "100 %"}));
    // The legend's labels sit at their values' heights on the chart.
    const QPoint top = chart->mapTo(editor.get(), at(chart, 0.0f, 1.0f));
    const QPoint legendTop = editor->legend()->mapTo(editor.get(), QPoint(0, qRound(editor->legend()->labelCentre(4))));
    EXPECT_NEAR(legendTop.y(), top.y(), 1);

    QTest::mouseClick(editor->resetButton(), Qt::LeftButton);
    EXPECT_EQ(points(fade), FadeSpecial::factoryDefaultDataPoints());
}

TEST(Charts, EditorsOfAnotherEffectStayInert)
{
    AmplifyVolume amplify;
    const auto values = amplify.parameterValues();
    auto eq = showEditor<GraphicEqualizerCurve>(amplify);
    auto fade = showEditor<FadeSpecialCurve>(amplify);
    EXPECT_FALSE(eq->isEnabled());
    EXPECT_FALSE(fade->isEnabled());
    EXPECT_TRUE(eq->chart()->dataPoints().empty());
    QTest::mouseClick(eq->chart(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(values, amplify.parameterValues());
}

TEST(Charts, FirResponseFollowsTheSettings)
{
    struct Case {
        bool highPass;
    };
    for (const Case& c : {Case{false}, Case{true}}) {
        std::unique_ptr<CutoffFilter> filter;
        if (c.highPass) filter = std::make_unique<HighPassFilter>();
        else filter = std::make_unique<LowPassFilter>();
        ASSERT_TRUE(filter->setFrequency(4000.0));
        ASSERT_TRUE(filter->setSteepness(63.0));
        auto response = std::make_unique<FirResponseChart>(*filter);
        response->resize(480, 260);
        response->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(response.get()));
        EXPECT_EQ(response->sampleRate(), 44100.0);
        const auto& curve = response->chart()->dataPoints();
        ASSERT_EQ(curve.size(), 8u * 63u);
        EXPECT_FLOAT_EQ(curve.front().x, 0.01f);
        EXPECT_LT(curve.back().x, 22050.0f);
        // Pass band near 0 dB, stop band far down, on the right sides of 4 kHz.
        auto level = [&](float hz) {
            for (const ChartPoint& p : curve) {
                if (p.x >= hz) return p.y;
            }
            return curve.back().y;
        };
        EXPECT_NEAR(level(c.highPass ? 12000.0f : 1000.0f), 0.0f, 0.5f);
        EXPECT_LT(level(c.highPass ? 1000.0f : 12000.0f), -40.0f);

        // A new setting redraws the curve, told or not.
        ASSERT_TRUE(filter->setSteepness(31.0));
        QTRY_COMPARE(response->chart()->dataPoints().size(), 8u * 31u);
        // Thousands of taps: a selection of the bins, drawn at once.
        ASSERT_TRUE(filter->setSteepness(4096.0));
        response->refresh();
        EXPECT_EQ(response->chart()->dataPoints().size(), ResponseCurve::bins(4096).size());
        EXPECT_LE(response->chart()->dataPoints().size(), ResponseCurve::kDefaultMaxPoints);
        ASSERT_TRUE(filter->setSteepness(2.0));   // raised to 3
        response->refresh();
        EXPECT_EQ(response->chart()->dataPoints().size(), 24u);
        EXPECT_EQ(response->legend()->labels().size(), 9);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(response->chart());
        ASSERT_NE(accessible, nullptr);
        EXPECT_TRUE(accessible->text(QAccessible::Value).startsWith("24 points from 0 Hz"))
            << accessible->text(QAccessible::Value).toStdString();
    }
    AmplifyVolume amplify;
    FirResponseChart other(amplify);
    EXPECT_TRUE(other.chart()->dataPoints().empty());
}
