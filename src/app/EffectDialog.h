#pragma once
// The dialog of every effect that has one, built from the effect's parameter
// declarations (dialogs/EffectForm): a control per setting, the Preview button,
// the presets menu and the Help button above OK and Cancel. Window-modal on the
// document window; the caller opens it with ask() and gets the answer in the end
// handler. OK and Cancel alike store the settings, write the selected preset back
// into its file and stop a running preview.
//
// Effect-specific widgets (charts of a curve) go below the common form: register
// a maker for the effect's class with registerExtraControls(), or derive and
// override addExtraControls(). They edit the effect through filter() and call
// settingsChanged() after a change, so that the common controls show it.
#include <QDialog>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/EffectForm.h"
#include "filters/Preset.h"

class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace aurovel {

class Filter;

class EffectDialog : public QDialog {
    Q_OBJECT
public:
    // The dialog shares the effect with the window that runs it after OK.
    EffectDialog(std::shared_ptr<Filter> filter, QWidget* window);
    ~EffectDialog() override;

    Filter& filter() const { return mFilter; }
    const EffectForm& form() const { return mForm; }
    // The widget of the form's control `index` (LevelField, QDoubleSpinBox,
    // QComboBox or QCheckBox), or the one with that accessible name.
    QWidget* control(int index) const;
    QWidget* controlNamed(const QString& accessibleName) const;
    QPushButton* previewButton() const { return mPreviewButton; }
    QPushButton* presetButton() const { return mPresetButton; }
    QPushButton* helpButton() const { return mHelpButton; }
    QPushButton* okButton() const { return mOkButton; }
    QPushButton* cancelButton() const { return mCancelButton; }
    QLabel* errorLabel() const { return mError; }
    QMenu* presetMenu() const { return mPresetMenu; }

    // The effect's help page inside the help folder, or empty.
    QString helpPage() const;
    // Opens the help page.
    void help();

    // Sets a control's value as if the user had (refused values show why).
    bool setControlValue(int index, double value);
    // The effect's settings changed elsewhere (a chart, a preset): every control
    // shows them again.
    void settingsChanged();

    // Preview: starts or stops it.
    void togglePreview();

    // Presets.
    Preset& preset() { return mPreset; }
    void choosePreset(int index);
    // The save panel's answer: saves the settings taken when it opened as `name`.
    bool saveNewPreset(const QString& name, std::optional<std::vector<uint8_t>> data = std::nullopt);
    // Deletes the selected preset's file (after the user confirmed).
    bool deleteSelectedPreset();
    // Asks for a name, then saves (window-modal panel on the dialog).
    void askForPresetName();
    void askToDeletePreset();
    void revealPresets();

    // Builds the extra controls and shows the dialog; `ended` runs once, with
    // true for OK, after the settings were stored.
    void ask(std::function<void(bool)> ended);
    // Builds the extra controls without showing the dialog (screenshots).
    void prepare();

    using ExtraControls = std::function<void(EffectDialog&, QVBoxLayout*)>;
    static void registerExtraControls(const std::string& className, ExtraControls make);
    // Where help pages and the presets folder are opened (tests replace it).
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void setUrlOpener(UrlOpener opener);

    void done(int result) override;

signals:
    // A setting changed in the dialog (extra controls redraw).
    void parametersChanged();

protected:
    // Below the common form; the base runs the maker registered for the effect's class.
    virtual void addExtraControls(QVBoxLayout* area);

private:
    void buildForm(QVBoxLayout* body);
    void buildButtons(QVBoxLayout* body);
    void controlEdited(int index, double value);
    void showControl(int index);
    void updateEnabled();
    void showError(const QString& message);
    void rebuildPresetMenu();
    void updatePreviewButton();
    // Stores the settings and the preset, stops the preview (OK and Cancel alike).
    void cleanUp();
    static bool openUrl(const QUrl& url);

    std::shared_ptr<Filter> mFilterOwner;
    Filter& mFilter;
    EffectForm mForm;
    Preset mPreset;
    std::vector<QWidget*> mControls;
    QVBoxLayout* mExtraArea = nullptr;
    QLabel* mError = nullptr;
    QPushButton* mPreviewButton = nullptr;
    QPushButton* mPresetButton = nullptr;
    QMenu* mPresetMenu = nullptr;
    QPushButton* mHelpButton = nullptr;
    QPushButton* mOkButton = nullptr;
    QPushButton* mCancelButton = nullptr;
    QTimer* mPreviewTimer = nullptr;
    std::function<void(bool)> mEnded;
    bool mPrepared = false;
    bool mCleanedUp = false;
    bool mShowing = false;   // controls being filled: their signals are not edits
};

} // namespace aurovel
