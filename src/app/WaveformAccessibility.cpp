/*
 * Registers an accessibility factory that gives each WaveformView a chart interface. Its Value
 * text describes the cursor or the selection in the view's ruler units; every other text comes
 * from QAccessibleWidget.
 */
#include "app/WaveformAccessibility.h"

#include <QAccessibleWidget>

#include "app/SoundController.h"
#include "app/WaveformView.h"
#include "view/SoundControllerLogic.h"

namespace aurovel {

namespace {

class WaveformViewAccessible : public QAccessibleWidget {
public:
    explicit WaveformViewAccessible(WaveformView* view) : QAccessibleWidget(view, QAccessible::Chart) {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Value) return QAccessibleWidget::text(t);
        auto* view = static_cast<WaveformView*>(widget());
        double start, end;
        view->selectionStart(start, end);
        const double rate = view->geometry().sampleRate();
        auto time = [&](double s) {
            return QString::fromStdString(SoundControllerLogic::stringWithSeconds(s, view->rulerUnits(), rate));
        };
        // Equal ends are read as a bare cursor rather than a selection.
        if (start == end) return QObject::tr("Cursor at %1").arg(time(start));
        return QObject::tr("Selection from %1 to %2").arg(time(start), time(end));
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    // The views carry no meta-object of their own: they are asked for as QWidget.
    if (!object || className != QLatin1String("QWidget")) return nullptr;
    // Any object whose class is reported as QWidget reaches here, so the cast picks out the
    // waveform views.
    if (auto* view = dynamic_cast<WaveformView*>(object)) return new WaveformViewAccessible(view);
    return nullptr;
}

} // namespace

void installWaveformAccessibility()
{
    // The static flag keeps the factory from being installed twice.
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
}

} // namespace aurovel
