#pragma once
// The preferences window: output and input devices with their source and the
// two channels used for left and right, software playthrough, scrolling during
// playback, a new document on reopen, the initial zoom, the folder for
// temporary files, how spectrograms are drawn and the five display colours. Every control writes its
// setting at once (PreferencesModel); the device menus are rebuilt whenever the
// audio hardware reports devices coming or going.
#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "dialogs/PreferencesModel.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QRadioButton;

namespace aurovel {

class AudioHardware;

class PreferencesWindow : public QWidget {
public:
    // The shared window, made on first use; existing() does not make it.
    static PreferencesWindow* preferencesWindow();
    static PreferencesWindow* existing();
    ~PreferencesWindow() override;

    void showPanel();
    // The window's frame is kept under "windowFrame.Preferences" across runs.
    void saveFrame() const;

    using Side = PreferencesModel::Side;
    QComboBox* deviceMenu(Side side) const { return mGroups[side].device; }
    QComboBox* sourceMenu(Side side) const { return mGroups[side].source; }
    QComboBox* channelMenu(Side side, bool left) const { return left ? mGroups[side].left : mGroups[side].right; }
    QCheckBox* playthroughButton() const { return mPlaythrough; }
    QCheckBox* scrollWaveformButton() const { return mScrollWaveform; }
    QCheckBox* newOnReopenButton() const { return mNewOnReopen; }
    QComboBox* zoomMenu() const { return mZoom; }
    QRadioButton* defaultFolderButton() const { return mDefaultFolder; }
    QRadioButton* customFolderButton() const { return mCustomFolder; }
    QPushButton* folderButton() const { return mFolderButton; }
    QPushButton* colorButton(const std::string& key) const;
    QPushButton* resetColorsButton() const { return mResetColors; }
    QComboBox* spectrogramSizeMenu() const { return mSpectrogramSize; }
    QDoubleSpinBox* spectrogramMinField() const { return mSpectrogramMin; }
    QDoubleSpinBox* spectrogramMaxField() const { return mSpectrogramMax; }
    QCheckBox* spectrogramLogButton() const { return mSpectrogramLog; }

    // Rebuilds the six audio menus from the hardware, in the order device,
    // source, channels for input, then output.
    void setupAudioPopups();
    // Reads every other control back from the settings.
    void readSettings();

    // What the controls do, callable without a chooser (tests).
    void selectDevice(Side side, int index);
    void selectSource(Side side, int index);
    void selectChannel(Side side, bool left, int index);
    void chooseCustomFolder(const QString& path);   // empty: the chooser was cancelled
    void chooseColor(const std::string& key, const QColor& color);
    // Opens the window's help page (F1); false when no help page could be opened.
    bool showHelp();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    PreferencesWindow();
    void restoreFrame();
    struct Group {
        QComboBox* device = nullptr;
        QComboBox* source = nullptr;
        QComboBox* left = nullptr;
        QComboBox* right = nullptr;
    };
    QWidget* buildAudioGroup(Side side);
    void buildDeviceMenu(Side side);
    void buildSourceMenu(Side side);
    void buildChannelMenus(Side side);
    void showScratchFolder();
    void askForCustomFolder();
    void askForColor(const std::string& key);
    void updateColorButton(const std::string& key);
    void resetColors();
    void openSoundSettings();
    QWidget* buildSpectrogramGroup();
    // Stores the two level fields; when the settings refuse them, shows the stored range again.
    void storeDecibelRange();

    PreferencesModel mModel;
    AudioHardware& mHardware;
    Group mGroups[2];
    QCheckBox* mPlaythrough = nullptr;
    QCheckBox* mScrollWaveform = nullptr;
    QCheckBox* mNewOnReopen = nullptr;
    QComboBox* mZoom = nullptr;
    QButtonGroup* mFolderChoice = nullptr;
    QRadioButton* mDefaultFolder = nullptr;
    QRadioButton* mCustomFolder = nullptr;
    QPushButton* mFolderButton = nullptr;
    QString mDefaultFolderTitle;
    std::map<std::string, QPushButton*> mColorButtons;
    QPushButton* mResetColors = nullptr;
    QComboBox* mSpectrogramSize = nullptr;
    QDoubleSpinBox* mSpectrogramMin = nullptr;
    QDoubleSpinBox* mSpectrogramMax = nullptr;
    QCheckBox* mSpectrogramLog = nullptr;
};

} // namespace aurovel
