// The Effects menu: each effect with its dialog, and Repeat Last.
#include <QAction>
#include <QMenu>
#include <QMessageBox>

#include "app/EffectCharts.h"
#include "app/EffectDialog.h"
#include "app/SoundController.h"
#include "app/WaveformView.h"
#include "commands/DocumentCommands.h"
#include "datasource/DocumentSource.h"
#include "document/SoundDocument.h"
#include "filters/Filter.h"
#include "filters/FilterCatalogue.h"
#include "filters/FilterController.h"
#include "filters/NoiseReduction.h"
#include "foundation/ProgressSheet.h"
#include "foundation/UndoManager.h"

namespace aurovel {

namespace {

// What an effect run needs of this window: its document, its rate, an undoable
// selection change and a progress sheet on the window.
class WindowFilterController : public FilterController {
public:
    explicit WindowFilterController(SoundController& window) : mWindow(window) {}

    SoundDocument* document() override { return &mWindow.document(); }
    double sampleRate() override { return mWindow.sampleRate(); }
    void setSelectionStart(double start, double end) override { mWindow.setSelectionStart(start, end); }
    std::unique_ptr<ProgressSheet> makeProgressSheet() override { return mWindow.makeProgressSheet({}); }

private:
    SoundController& mWindow;
};

struct EffectItem {
    const char* action;      // the item's name
    const char* className;   // the effect it makes
    const char* title;       // "..." where a dialog opens
};

// The menu in groups: level and fades, whole-sample edits, dynamics, filters and
// equalisers, delays, speed.
const std::vector<std::vector<EffectItem>>& effectGroups()
{
    static const std::vector<std::vector<EffectItem>> groups{
        {{"amplifyVolume", "AmplifyVolume", "&Amplify..."},
         {"normalize", "Normalize", "&Normalize..."},
         {"fadeIn", "FadeIn", "Fade &In"},
         {"fadeOut", "FadeOut", "Fade &Out"},
         {"fadeSpecial", "FadeSpecial", "Fade &Special..."},
         {"dcOffset", "DCOffset", "&DC Offset..."},
         {"addNoise", "AddNoise", "Add Nois&e..."}},
        {{"invert", "Invert", "In&vert"},
         {"backwards", "Backwards", "&Backwards"},
         {"swapChannels", "SwapChannels", "S&wap Channels"},
         {"interpolate", "Interpolate", "In&terpolate"}},
        {{"compressor", "Compressor", "&Compressor..."},
         {"expander", "Expander", "E&xpander..."},
         {"noiseGate", "NoiseGate", "Noise &Gate..."},
         // Cleaning: the profile item makes no effect of its own.
         {"getNoiseProfile", "", "Get Noise Pro&file"},
         {"noiseReduction", "NoiseReduction", "Noise Re&duction..."},
         {"clickRemoval", "ClickRemoval", "Clic&k Removal..."}},
        {{"lowPass", "LowPassFilter", "&Low Pass..."},
         {"highPass", "HighPassFilter", "&High Pass..."},
         {"eq3band", "Eq3Band", "&3-Band Equalizer..."},
         {"eq10band", "Eq10Band", "1&0-Band Equalizer..."},
         {"graphicEqualizer", "GraphicEqualizer", "Graphic E&qualizer..."}},
        {{"delay", "DelayEcho", "Dela&y..."},
         {"flanger", "Flanger", "&Flanger..."},
         {"chorus", "Chorus", "Chor&us..."},
         {"reverb", "Reverb", "&Reverb..."}},
        {{"pitch", "PitchAndTempo", "Pitch and Te&mpo..."}},
        // Loudness and time stretching.
        {{"loudnessNormalize", "LoudnessNormalize", "Loudness Normali&ze..."},
         {"changeTempo", "ChangeTempo", "Change Tem&po..."},
         {"changePitch", "ChangePitch", "Change Pitc&h..."}},
    };
    return groups;
}

void showEffectWarning(QWidget* window, const QString& title, const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace

void SoundController::buildEffectsMenu(QMenu* menu)
{
    installEffectCharts();
    for (const std::vector<EffectItem>& group : effectGroups()) {
        if (!menu->isEmpty()) menu->addSeparator();
        for (const EffectItem& item : group) {
            const std::string action = item.action;
            const std::string className = item.className;
            if (className.empty()) {
                connect(addAction(menu, action, tr(item.title), {}), &QAction::triggered, this,
                        [this] { getNoiseProfile(); });
                continue;
            }
            connect(addAction(menu, action, tr(item.title), {}), &QAction::triggered, this,
                    [this, className, action] { performFilter(className, action); });
        }
    }
    menu->addSeparator();
    QAction* repeat = addAction(menu, "lastFilter", tr("Re&peat Last"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    repeat->setEnabled(false);   // until an effect ran in this window
    connect(repeat, &QAction::triggered, this, [this] { repeatLastFilter(); });
}

void SoundController::performFilter(const std::string& className, const std::string& action)
{
    // One effect dialog at a time (a shortcut can fire while one is up).
    if (mFilterDialogOpen) return;
    std::shared_ptr<Filter> filter(FilterCatalogue::createFilter(className, commandTitle(action)));
    if (!filter) return;
    if (mMainView->isSelectionEmpty()) selectAll();
    if (!filter->hasOptionsDialog()) {
        runFilter(filter);
        return;
    }
    // The dialog previews the selection it was opened on.
    filter->setSource(std::make_shared<DocumentSource>(mDocument, selection()));
    // Noise reduction needs a noise profile before its dialog is of any use.
    if (const auto* reduction = dynamic_cast<const NoiseReduction*>(filter.get())) {
        std::string why;
        if (!reduction->canRun(&why)) {
            showEffectWarning(this, QString::fromStdString(filter->name()), QString::fromStdString(why));
            return;
        }
    }
    auto* dialog = new EffectDialog(filter, this);
    mFilterDialogOpen = true;
    dialog->ask([this, filter](bool ok) {
        mFilterDialogOpen = false;
        if (ok) runFilter(filter);
    });
}

void SoundController::getNoiseProfile()
{
    std::string error = NoiseReduction::kNoProfileMessage;
    std::shared_ptr<const NoiseProfile> profile;
    if (!mMainView->isSelectionEmpty()) profile = NoiseReduction::measureProfile(mDocument, selection(), &error);
    if (!profile) {
        showEffectWarning(this, QString::fromStdString(commandTitle("getNoiseProfile")), QString::fromStdString(error));
        return;
    }
    NoiseReduction::keepProfile(mDocument, std::move(profile));
}

void SoundController::repeatLastFilter()
{
    if (!mLastFilter || mFilterDialogOpen) return;
    runFilter(mLastFilter);
}

bool SoundController::runFilter(const std::shared_ptr<Filter>& filter)
{
    filter->setSource(std::make_shared<DocumentSource>(mDocument, selection()));
    WindowFilterController controller(*this);
    std::string error;
    Filter::Outcome outcome = Filter::Outcome::Failed;
    {
        // The new selection and the new audio are one step: undo brings back both.
        UndoManager::Group group(mDocument->undoManager(), controller.actionNameForFilter(filter->name()));
        outcome = filter->run(controller, &error);
    }
    // The effect is remembered once the user asked for it to run.
    mLastFilter = filter;
    if (QAction* repeat = action("lastFilter")) {
        QString title = QString::fromStdString(filter->name());
        title.replace('&', QStringLiteral("&&"));
        repeat->setText(tr("Re&peat %1").arg(title));
        repeat->setEnabled(true);
    }
    updateTimeReadout();
    validateMenuItems();
    if (outcome == Filter::Outcome::Failed) {
        const QString title = QString::fromStdString(filter->name());
        auto* box = new QMessageBox(QMessageBox::Warning, title,
                                    tr("The effect could not be applied: %1").arg(QString::fromStdString(error)),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    return outcome == Filter::Outcome::Applied;
}

} // namespace aurovel
