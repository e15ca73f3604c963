/*
 * Builds a window-modal dialog for one Filter from the controls its EffectForm describes. Each
 * number, level, choice or flag gets a widget, and each list parameter without a control gets a
 * note, since charts edit those. The dialog also has a preview toggle, a preset menu, Help, and OK
 * and Cancel. An edit runs controlEdited, then setControlValue, then EffectForm::setValue. The
 * control is then reshown from the filter, enabled states are recomputed and parametersChanged is
 * emitted; mShowing stops a reshow from feeding back as an edit. Every preset action ends by
 * rebuilding the menu. ask() adds the registered extra controls once and opens the dialog. done()
 * saves defaults and the preset, stops the preview, calls the caller back and deletes the dialog
 * later.
 */
#include "app/EffectDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "app/HelpPages.h"
#include "app/LevelField.h"
#include "filters/Filter.h"
#include "foundation/Log.h"

namespace aurovel {

namespace {

// The slider's whole range is 1000 ticks, mapped to and from the control's value by
// EffectForm::sliderPosition and sliderValue.
constexpr int kSliderTicks = 1000;

std::map<std::string, EffectDialog::ExtraControls>& extraControlMakers()
{
    // The map of extra-control makers is keyed by filter class name. A function-local static
    // exists before the first registration.
    static std::map<std::string, EffectDialog::ExtraControls> makers;
    return makers;
}

EffectDialog::UrlOpener& urlOpener()
{
    // While this is empty, openUrl falls back to QDesktopServices.
    static EffectDialog::UrlOpener opener;
    return opener;
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// A spin box and a slider for one number.
class NumberControl : public QWidget {
public:
    NumberControl(const EffectControl& control, QWidget* parent) : QWidget(parent), mControl(control)
    {
        setAccessibleName(qs(control.accessibleName));
        spin = new QDoubleSpinBox(this);
        spin->setAccessibleName(qs(control.accessibleName));
        spin->setRange(control.minimum, control.maximum);
        spin->setDecimals(control.decimals);
        spin->setSingleStep(control.step);
        spin->setKeyboardTracking(false);   // a value once typed, not every keystroke
        if (!control.unit.empty()) spin->setSuffix(QStringLiteral(" ") + qs(control.unit));
        slider = new QSlider(Qt::Horizontal, this);
        slider->setAccessibleName(qs(control.accessibleName + " slider"));
        slider->setRange(0, kSliderTicks);
        // Page Up and Page Down move the slider by 50 ticks, a twentieth of its track.
        slider->setPageStep(kSliderTicks / 20);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(spin);
        layout->addWidget(slider, 1);
        // Focusing the control puts focus in the spin box.
        setFocusProxy(spin);
    }
    void show(double value)
    {
        // Blocking both widgets' signals keeps the shown value from coming back as an edit.
        const QSignalBlocker a(spin);
        const QSignalBlocker b(slider);
        spin->setValue(value);
        slider->setValue(EffectForm::sliderPosition(mControl, value, kSliderTicks));
    }

    QDoubleSpinBox* spin;
    QSlider* slider;

private:
    // A copy of the control's description, used to convert values to slider positions.
    EffectControl mControl;
};

} // namespace

EffectDialog::EffectDialog(std::shared_ptr<Filter> filter, QWidget* window)
    : QDialog(window),
      mFilterOwner(std::move(filter)),
      mFilter(*mFilterOwner),
      mForm(mFilter.description()),
      mPreset(&mFilter)
{
    const QString title = qs(EffectForm::titleForName(mFilter.name(), mFilter.description()));
    setWindowTitle(title);
    setAccessibleName(title);
    setWindowModality(Qt::WindowModal);
    // The object name is "effect" followed by the filter's class name.
    setObjectName(qs("effect" + mFilter.className()));

    auto* body = new QVBoxLayout(this);
    buildForm(body);
    mExtraArea = new QVBoxLayout;
    body->addLayout(mExtraArea);
    mError = new QLabel(this);
    mError->setAccessibleName(tr("Error"));
    mError->setWordWrap(true);
    mError->setStyleSheet(QStringLiteral("color: palette(highlight)"));
    mError->hide();
    body->addWidget(mError);
    body->addStretch(1);
    buildButtons(body);

    // The preset selected last time comes back, then the menu lists the folder.
    const FilterDescription& d = mFilter.description();
    if (d.presetLayout && !d.presetFolder.empty()) {
        std::string error;
        // A failed load is shown only when it gave a reason; a false with no text stays silent.
        if (!mPreset.loadStoredPreset(d.presetKey, &error) && !error.empty()) showError(qs(error));
    }
    rebuildPresetMenu();
    // Reshows every control with the values the loaded preset left in the filter.
    settingsChanged();

    mPreviewTimer = new QTimer(this);
    // While previewing, the timer checks every 100 ms and unchecks the button once the preview has
    // stopped. Only togglePreview starts it.
    mPreviewTimer->setInterval(100);
    connect(mPreviewTimer, &QTimer::timeout, this, [this] { updatePreviewButton(); });
}

EffectDialog::~EffectDialog()
{
    // A dialog that goes without ending still leaves no preview playing.
    mFilter.stopPreview();
}

void EffectDialog::buildForm(QVBoxLayout* body)
{
    auto* form = new QFormLayout;
    const std::vector<EffectControl>& controls = mForm.controls();
    // i is both the form's control index and the position in mControls; the lambdas below capture
    // it for controlEdited.
    for (int i = 0; i < static_cast<int>(controls.size()); ++i) {
        const EffectControl& c = controls[static_cast<size_t>(i)];
        QWidget* widget = nullptr;
        switch (c.kind) {
        case EffectControl::Kind::Level: {
            auto* level = new LevelField(qs(c.accessibleName), c.minimum, c.maximum, this);
            connect(level, &LevelField::levelChanged, this, [this, i](double dB) { controlEdited(i, dB); });
            widget = level;
            break;
        }
        case EffectControl::Kind::Number: {
            auto* number = new NumberControl(c, this);
            connect(number->spin, &QDoubleSpinBox::valueChanged, this, [this, i](double v) { controlEdited(i, v); });
            // The slider's tick position is turned back into the control's value before the edit;
            // c is captured by copy.
            connect(number->slider, &QSlider::valueChanged, this, [this, i, c](int position) {
                controlEdited(i, EffectForm::sliderValue(c, position, kSliderTicks));
            });
            widget = number;
            break;
        }
        case EffectControl::Kind::Choice: {
            auto* box = new QComboBox(this);
            box->setAccessibleName(qs(c.accessibleName));
            for (const std::string& choice : c.choices) box->addItem(qs(choice));
            connect(box, &QComboBox::currentIndexChanged, this,
                    [this, i, c](int index) { controlEdited(i, c.minimum + index); });
            widget = box;
            break;
        }
        case EffectControl::Kind::Flag: {
            // The check box shows the label without its last character.
            auto* box = new QCheckBox(qs(c.label.substr(0, c.label.size() - 1)), this);   // without the colon
            box->setAccessibleName(qs(c.accessibleName));
            connect(box, &QCheckBox::toggled, this, [this, i](bool on) { controlEdited(i, on ? 1.0 : 0.0); });
            widget = box;
            break;
        }
        }
        mControls.push_back(widget);
        // A flag row has no label on the left, because the check box carries its own text.
        if (c.kind == EffectControl::Kind::Flag) form->addRow(QString(), widget);
        else form->addRow(qs(c.label), widget);
    }
    // Each list parameter gets a note whose "parameter" property keeps its index, so
    // settingsChanged can count its points.
    if (mForm.hasListWithoutControls()) {
        // The curve itself is edited by the chart below; the form says what it holds.
        for (size_t p = 0; p < mFilter.parameterDeclarations().size(); ++p) {
            const ParameterDeclaration& d = mFilter.parameterDeclarations()[p];
            if (d.type != ParameterType::List) continue;
            auto* note = new QLabel(this);
            note->setObjectName(QStringLiteral("curveNote"));
            note->setProperty("parameter", static_cast<int>(p));
            note->setAccessibleName(qs(EffectForm::wordsForName(d.name)));
            form->addRow(note);
        }
    }
    body->addLayout(form);
}

void EffectDialog::buildButtons(QVBoxLayout* body)
{
    auto* row = new QHBoxLayout;
    mPreviewButton = new QPushButton(tr("&Preview"), this);
    mPreviewButton->setAccessibleName(tr("Preview"));
    mPreviewButton->setCheckable(true);
    // With autoDefault off, Return still presses OK rather than Preview; the same holds for
    // Presets and Help.
    mPreviewButton->setAutoDefault(false);
    connect(mPreviewButton, &QPushButton::clicked, this, [this] { togglePreview(); });
    row->addWidget(mPreviewButton);

    mPresetButton = new QPushButton(tr("Pre&sets"), this);
    mPresetButton->setAccessibleName(tr("Presets"));
    mPresetButton->setAutoDefault(false);
    mPresetMenu = new QMenu(mPresetButton);
    mPresetButton->setMenu(mPresetMenu);
    // The Presets button shows only when the effect has both a preset layout and a preset folder.
    const bool hasPresets = mFilter.description().presetLayout && !mFilter.description().presetFolder.empty();
    mPresetButton->setVisible(hasPresets);
    row->addWidget(mPresetButton);

    mHelpButton = new QPushButton(tr("&Help"), this);
    mHelpButton->setAccessibleName(tr("Help"));
    mHelpButton->setAutoDefault(false);
    // Help is disabled when the effect names no help page.
    mHelpButton->setEnabled(!helpPage().isEmpty());
    connect(mHelpButton, &QPushButton::clicked, this, [this] { help(); });
    row->addWidget(mHelpButton);
    row->addStretch(1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    mOkButton = buttons->button(QDialogButtonBox::Ok);
    mCancelButton = buttons->button(QDialogButtonBox::Cancel);
    mOkButton->setAccessibleName(tr("OK"));
    mCancelButton->setAccessibleName(tr("Cancel"));
    mOkButton->setDefault(true);
    // OK and Cancel end through accept and reject, and so through done().
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    row->addWidget(buttons);
    body->addLayout(row);
}

QWidget* EffectDialog::control(int index) const
{
    // An index outside the controls gives nullptr.
    return index >= 0 && index < static_cast<int>(mControls.size()) ? mControls[static_cast<size_t>(index)] : nullptr;
}

QWidget* EffectDialog::controlNamed(const QString& accessibleName) const
{
    for (QWidget* widget : mControls)
        if (widget->accessibleName() == accessibleName) return widget;
    return nullptr;
}

QString EffectDialog::helpPage() const
{
    return qs(mFilter.description().helpPage);
}

void EffectDialog::help()
{
    const QString page = helpPage();
    if (page.isEmpty()) return;
    // The help page is a file in the help folder, opened through openUrl, so a set opener receives
    // it.
    openUrl(QUrl::fromLocalFile(helpFolder() + QStringLiteral("/") + page));
}

bool EffectDialog::setControlValue(int index, double value)
{
    // An index without a control is refused before the filter is touched.
    if (!control(index)) return false;
    std::string error;
    const bool ok = mForm.setValue(mFilter, index, value, &error);
    // Success clears any earlier error; a refusal shows the form's reason.
    showError(ok ? QString() : qs(error));
    // The control is reshown even after a refusal, so it shows whatever the filter holds after the
    // attempt.
    showControl(index);
    updateEnabled();
    // Only accepted edits tell the charts to refresh.
    if (ok) emit parametersChanged();
    return ok;
}

void EffectDialog::controlEdited(int index, double value)
{
    // Signals raised while showControl sets a widget are ignored.
    if (mShowing) return;
    setControlValue(index, value);
}

void EffectDialog::showControl(int index)
{
    QWidget* widget = control(index);
    if (!widget) return;
    const double value = mForm.value(mFilter, index);
    // The earlier flag is restored rather than cleared, so a call made while showing stays guarded
    // to the end.
    const bool wasShowing = mShowing;
    mShowing = true;
    if (auto* level = qobject_cast<LevelField*>(widget)) {
        // The field being typed in keeps the user's text when the value is the same.
        if (level->level() != value) level->setLevel(value);
    } else if (auto* number = dynamic_cast<NumberControl*>(widget)) {
        number->show(value);
    } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
        const EffectControl& c = mForm.controls()[static_cast<size_t>(index)];
        // Inverse of the choice mapping: value minus minimum, rounded, is the item index.
        box->setCurrentIndex(static_cast<int>(std::lround(value - c.minimum)));
    } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        check->setChecked(value != 0.0);
    }
    mShowing = wasShowing;
}

void EffectDialog::settingsChanged()
{
    for (int i = 0; i < static_cast<int>(mControls.size()); ++i) showControl(i);
    for (QLabel* note : findChildren<QLabel*>(QStringLiteral("curveNote"))) {
        const int p = note->property("parameter").toInt();
        const size_t count = mFilter.parameterValue(p).list().size();
        const QString words = qs(EffectForm::wordsForName(mFilter.parameterDeclarations()[static_cast<size_t>(p)].name));
        // The list holds x, y pairs, so half its length is the point count (an odd last value is
        // not counted). Exactly one point reads "1 point".
        note->setText(count / 2 == 1 ? tr("%1: 1 point").arg(words) : tr("%1: %2 points").arg(words).arg(count / 2));
    }
    updateEnabled();
    emit parametersChanged();
}

void EffectDialog::updateEnabled()
{
    // Each control's enabled state is asked of the form against the filter's current values.
    for (int i = 0; i < static_cast<int>(mControls.size()); ++i) mControls[static_cast<size_t>(i)]->setEnabled(mForm.isEnabled(mFilter, i));
}

void EffectDialog::showError(const QString& message)
{
    mError->setText(message);
    // An empty message hides the label.
    mError->setVisible(!message.isEmpty());
}

// ---- preview

void EffectDialog::togglePreview()
{
    if (mFilter.isPreviewing()) {
        mFilter.stopPreview();
    } else if (mFilter.startPreview()) {
        mPreviewTimer->start();
    }
    updatePreviewButton();
}

void EffectDialog::updatePreviewButton()
{
    const bool playing = mFilter.isPreviewing();
    mPreviewButton->setChecked(playing);
    // The timer stops itself once nothing plays.
    if (!playing) mPreviewTimer->stop();
}

// ---- presets

void EffectDialog::rebuildPresetMenu()
{
    mPreset.updatePresetButton();
    // The menu is rebuilt from scratch each time, with checks taken from the preset's selected
    // index.
    mPresetMenu->clear();
    const int selected = mPreset.selectedIndex();
    QAction* none = mPresetMenu->addAction(tr("&No Preset"));
    none->setCheckable(true);
    none->setChecked(selected == Preset::kNoPresetIndex);
    // kNoPresetIndex and kFirstPresetIndex + i are the indexes handlePresetButton receives.
    connect(none, &QAction::triggered, this, [this] { choosePreset(Preset::kNoPresetIndex); });
    connect(mPresetMenu->addAction(tr("&Save Preset...")), &QAction::triggered, this, [this] { askForPresetName(); });
    QAction* remove = mPresetMenu->addAction(tr("&Delete Preset..."));
    // Delete is enabled only while a preset file is selected.
    remove->setEnabled(mPreset.presetFile().has_value());
    connect(remove, &QAction::triggered, this, [this] { askToDeletePreset(); });
    connect(mPresetMenu->addAction(tr("Show Presets &Folder")), &QAction::triggered, this, [this] { revealPresets(); });
    const std::vector<std::string>& names = mPreset.presetNames();
    if (!names.empty()) mPresetMenu->addSeparator();
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        QAction* item = mPresetMenu->addAction(qs(names[static_cast<size_t>(i)]));
        item->setCheckable(true);
        item->setChecked(selected == Preset::kFirstPresetIndex + i);
        connect(item, &QAction::triggered, this, [this, i] { choosePreset(Preset::kFirstPresetIndex + i); });
    }
    // The button shows the selected preset's file name, or plain "Presets" without one.
    const QString current = mPreset.presetFile() ? QFileInfo(qs(*mPreset.presetFile())).fileName() : QString();
    mPresetButton->setText(current.isEmpty() ? tr("Pre&sets") : tr("Pre&sets: %1").arg(current));
}

void EffectDialog::choosePreset(int index)
{
    std::string error;
    // The preset may ask back for a new name or for the folder to be shown. Its error is shown, or
    // cleared when empty.
    const Preset::Request request = mPreset.handlePresetButton(index, &error);
    showError(qs(error));
    if (request == Preset::Request::AskForNewPresetName) askForPresetName();
    else if (request == Preset::Request::RevealFolder) revealPresets();
    rebuildPresetMenu();
    // A chosen preset can change every parameter, so all controls and charts are reshown.
    settingsChanged();
}

bool EffectDialog::saveNewPreset(const QString& name, std::optional<std::vector<uint8_t>> data)
{
    // The selected preset keeps the settings it was left with.
    mPreset.saveCurrentPreset();
    std::string error;
    // The name loses leading and trailing spaces. data holds the settings captured when the name
    // was asked.
    const bool ok = mPreset.createNewPreset(name.trimmed().toStdString(), std::move(data), &error);
    showError(ok ? QString() : qs(error));
    rebuildPresetMenu();
    return ok;
}

void EffectDialog::askForPresetName()
{
    auto* panel = new QInputDialog(this);
    panel->setObjectName(QStringLiteral("presetNamePanel"));
    panel->setWindowTitle(tr("Save Preset"));
    panel->setAccessibleName(tr("Save Preset"));
    panel->setLabelText(tr("Preset &name:"));
    panel->setTextValue(qs(mPreset.proposedPresetName()));
    panel->setWindowModality(Qt::WindowModal);
    // The panel deletes itself once closed.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // The settings as they are now are what the new preset keeps.
    auto data = mFilter.presetData();
    connect(panel, &QInputDialog::textValueSelected, this,
            [this, data](const QString& name) { saveNewPreset(name, data); });
    connect(panel, &QDialog::rejected, this, [this] { rebuildPresetMenu(); });
    panel->open();
}

bool EffectDialog::deleteSelectedPreset()
{
    if (!mPreset.presetFile()) return false;
    const QString path = qs(*mPreset.presetFile());
    // A file that is already gone counts as deleted; only a failed removal keeps the selection and
    // shows why.
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        showError(tr("The preset %1 cannot be deleted.").arg(QFileInfo(path).fileName()));
        return false;
    }
    // The deleted preset is no longer selected.
    mPreset.setPresetFile(std::nullopt);
    rebuildPresetMenu();
    return true;
}

void EffectDialog::askToDeletePreset()
{
    if (!mPreset.presetFile()) return;
    const QString name = QFileInfo(qs(*mPreset.presetFile())).fileName();
    auto* box = new QMessageBox(QMessageBox::Question, tr("Delete Preset"),
                                tr("Delete the preset \"%1\"?").arg(name), QMessageBox::Yes | QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("deletePresetAlert"));
    // Cancel is the default button, so Return does not delete.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this](int code) {
        // Deletes only on Yes.
        if (code == QMessageBox::Yes) deleteSelectedPreset();
    });
    box->open();
}

void EffectDialog::revealPresets()
{
    const std::optional<std::string> folder = mPreset.presetFolderPath();
    // The folder is opened only when it exists as a directory.
    if (folder && QFileInfo(qs(*folder)).isDir()) openUrl(QUrl::fromLocalFile(qs(*folder)));
    rebuildPresetMenu();
}

// ---- showing and ending

void EffectDialog::prepare()
{
    // Runs once, so the extra controls are never added twice.
    if (mPrepared) return;
    mPrepared = true;
    addExtraControls(mExtraArea);
    // Reshows after the charts exist, so they receive parametersChanged.
    settingsChanged();
}

void EffectDialog::addExtraControls(QVBoxLayout* area)
{
    auto it = extraControlMakers().find(mFilter.className());
    if (it != extraControlMakers().end() && it->second) it->second(*this, area);
}

void EffectDialog::ask(std::function<void(bool)> ended)
{
    mEnded = std::move(ended);
    prepare();
    if (!mControls.empty()) mControls.front()->setFocus();
    // open() returns at once; the outcome arrives through done().
    open();
}

void EffectDialog::cleanUp()
{
    // Runs at most once; the destructor separately stops a preview.
    if (mCleanedUp) return;
    mCleanedUp = true;
    // A field being edited gives up its text first.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    // Defaults are saved after focus is cleared, so text still being typed is counted.
    mFilter.saveDefaults();
    const FilterDescription& d = mFilter.description();
    if (d.presetLayout && !d.presetKey.empty()) {
        // The selection is stored under the effect's preset key, then the preset is saved. A
        // failure is only logged, since the dialog is ending.
        mPreset.storeSelectedPreset(d.presetKey);
        std::string error;
        if (!mPreset.saveCurrentPreset(&error) && !error.empty()) Log::write(error);
    }
    mFilter.stopPreview();
    mPreviewTimer->stop();
}

void EffectDialog::done(int result)
{
    cleanUp();
    // The callback is moved out and cleared before QDialog::done, so it runs at most once.
    auto ended = std::move(mEnded);
    mEnded = nullptr;
    QDialog::done(result);
    // The callback gets true only for Accepted.
    if (ended) ended(result == QDialog::Accepted);
    // The dialog deletes itself after the event loop's turn, so no one may use it once done() has
    // run.
    deleteLater();
}

void EffectDialog::registerExtraControls(const std::string& className, ExtraControls make)
{
    // Registering a class name again replaces its earlier maker.
    extraControlMakers()[className] = std::move(make);
}

void EffectDialog::setUrlOpener(UrlOpener opener)
{
    urlOpener() = std::move(opener);
}

bool EffectDialog::openUrl(const QUrl& url)
{
    // A set opener takes over from QDesktopServices, and its result is returned.
    if (urlOpener()) return urlOpener()(url);
    return QDesktopServices::openUrl(url);
}

} // namespace aurovel
