/*
 * Builds the single Preferences window and keeps its controls in step with PreferencesModel, which
 * wraps the standard application settings, and with the default audio hardware. User actions on a
 * control (activated or clicked, never programmatic changes) write straight through to the model
 * or the hardware. The audio menus are rebuilt from the hardware when it posts a change and each
 * time the panel is shown, with signals blocked while they are refilled. Colour and folder choices
 * go through window-modal dialogs that delete themselves and report back through chooseColor and
 * chooseCustomFolder. The frame is saved on every hide and restored once, on construction.
 */
#include "app/PreferencesWindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "app/HelpPages.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"
#include "settings/ApplicationSettings.h"
#include "settings/SpectrogramSettings.h"

namespace aurovel {

namespace {

// The one instance: set on first request and cleared by the destructor.
PreferencesWindow* gShared = nullptr;

QColor qColor(const Rgba& c)
{
    return QColor(c.red, c.green, c.blue, c.alpha);
}

Rgba rgba(const QColor& c)
{
    // QColor components run from 0 to 255, so each cast to uint8_t keeps its value.
    return {static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()),
            static_cast<uint8_t>(c.alpha())};
}

// Empties a menu to one disabled item.
void showPlaceholder(QComboBox* menu, const QString& title)
{
    // Clearing first makes the title the only item. The disabled state is what selectDevice,
    // selectChannel and buildChannelMenus check to tell a placeholder from a real list.
    menu->clear();
    menu->addItem(title);
    menu->setEnabled(false);
}

} // namespace

PreferencesWindow* PreferencesWindow::preferencesWindow()
{
    // Made lazily; existing() returns null until this has run once.
    if (!gShared) gShared = new PreferencesWindow;
    return gShared;
}

PreferencesWindow* PreferencesWindow::existing()
{
    return gShared;
}

PreferencesWindow::PreferencesWindow()
    : QWidget(nullptr, Qt::Window), mModel(ApplicationSettings::standard()), mHardware(AudioHardware::defaultHardware())
{
    setWindowTitle(tr("Preferences"));
    setObjectName(QStringLiteral("Preferences"));
    setAccessibleName(tr("Preferences"));
    // The panel does not count as a window whose closing should quit the application.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* audio = new QVBoxLayout;
    // Output is added first, so it sits above Input.
    audio->addWidget(buildAudioGroup(PreferencesModel::kOutput));
    audio->addWidget(buildAudioGroup(PreferencesModel::kInput));
    mPlaythrough = new QCheckBox(tr("&Play the input through in software"), this);
    mPlaythrough->setAccessibleName(tr("Software playthrough"));
    audio->addWidget(mPlaythrough);
    audio->addStretch(1);

    auto* general = new QGroupBox(tr("Windows"), this);
    auto* generalForm = new QFormLayout(general);
    mScrollWaveform = new QCheckBox(tr("Scroll the &waveform during playback"), general);
    mScrollWaveform->setAccessibleName(tr("Scroll the waveform during playback"));
    mNewOnReopen = new QCheckBox(tr("Open a &new document when reopened with no window"), general);
    mNewOnReopen->setAccessibleName(tr("New document on reopen"));
    mZoom = new QComboBox(general);
    mZoom->setAccessibleName(tr("Initial zoom"));
    // Each item carries its zoom tag as data; readSettings finds the current one by that data, not
    // by position.
    for (int tag : PreferencesModel::zoomTags()) mZoom->addItem(tr(PreferencesModel::zoomTitle(tag).c_str()), tag);
    auto* zoomLabel = new QLabel(tr("Initial &zoom:"), general);
    zoomLabel->setBuddy(mZoom);
    generalForm->addRow(mScrollWaveform);
    generalForm->addRow(mNewOnReopen);
    generalForm->addRow(zoomLabel, mZoom);

    auto* folder = new QGroupBox(tr("Temporary files"), this);
    auto* folderLayout = new QGridLayout(folder);
    mDefaultFolder = new QRadioButton(tr("&Default folder"), folder);
    mDefaultFolder->setAccessibleName(tr("Default folder for temporary files"));
    mCustomFolder = new QRadioButton(tr("&Custom folder:"), folder);
    mCustomFolder->setAccessibleName(tr("Custom folder for temporary files"));
    mFolderChoice = new QButtonGroup(this);
    mFolderChoice->addButton(mDefaultFolder, 0);
    mFolderChoice->addButton(mCustomFolder, 1);
    mFolderButton = new QPushButton(tr("C&hoose..."), folder);
    mFolderButton->setAccessibleName(tr("Folder for temporary files"));
    // Keeps the button's original title so showScratchFolder can restore it when the default
    // folder is in use.
    mDefaultFolderTitle = mFolderButton->text();
    folderLayout->addWidget(mDefaultFolder, 0, 0, 1, 2);
    folderLayout->addWidget(mCustomFolder, 1, 0);
    folderLayout->addWidget(mFolderButton, 1, 1);
    folderLayout->setColumnStretch(1, 1);

    auto* colors = new QGroupBox(tr("Colours"), this);
    auto* colorGrid = new QGridLayout(colors);
    int row = 0;
    // One label and swatch button per colour key, in the model's order. The lambda captures the
    // key by value, so each button asks for its own colour.
    for (const std::string& key : PreferencesModel::colorKeys()) {
        const QString title = tr(PreferencesModel::colorTitle(key).c_str());
        auto* button = new QPushButton(colors);
        button->setAccessibleName(tr("%1 colour").arg(title));
        button->setObjectName(QString::fromStdString(key));
        auto* label = new QLabel(title + QLatin1Char(':'), colors);
        label->setBuddy(button);
        colorGrid->addWidget(label, row, 0);
        colorGrid->addWidget(button, row, 1);
        mColorButtons[key] = button;
        connect(button, &QPushButton::clicked, this, [this, key] { askForColor(key); });
        ++row;
    }
    mResetColors = new QPushButton(tr("&Reset Colours"), colors);
    mResetColors->setAccessibleName(tr("Reset colours"));
    colorGrid->addWidget(mResetColors, row, 0, 1, 2);

    auto* right = new QVBoxLayout;
    right->addWidget(general);
    right->addWidget(folder);
    right->addWidget(buildSpectrogramGroup());
    right->addWidget(colors);
    right->addStretch(1);

    auto* columns = new QHBoxLayout;
    columns->addLayout(audio, 1);
    columns->addLayout(right, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* help = buttons->addButton(tr("Help"), QDialogButtonBox::HelpRole);
    help->setAccessibleName(tr("Help"));
    help->setToolTip(tr("Help (F1)"));
    connect(help, &QPushButton::clicked, this, [this] { showHelp(); });
    auto* helpKey = new QShortcut(QKeySequence::HelpContents, this);
    connect(helpKey, &QShortcut::activated, this, [this] { showHelp(); });
    QPushButton* soundSettings = buttons->addButton(tr("&Sound Settings..."), QDialogButtonBox::ActionRole);
    soundSettings->setAccessibleName(tr("Open the system's sound settings"));
    buttons->button(QDialogButtonBox::Close)->setAccessibleName(tr("Close"));
    // Close has the reject role, so rejected closes the window. The Escape shortcut below is
    // needed because a plain QWidget does not close on Escape.
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
    connect(soundSettings, &QPushButton::clicked, this, [this] { openSoundSettings(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addWidget(buttons);

    // buildAudioGroup has already filled both groups, so every combo here exists. activated fires
    // only on user choice, so rebuilding a menu never writes back to the hardware or the model.
    for (int side : {0, 1}) {
        const Side s = static_cast<Side>(side);
        Group& g = mGroups[side];
        connect(g.device, qOverload<int>(&QComboBox::activated), this, [this, s](int i) { selectDevice(s, i); });
        connect(g.source, qOverload<int>(&QComboBox::activated), this, [this, s](int i) { selectSource(s, i); });
        connect(g.left, qOverload<int>(&QComboBox::activated), this, [this, s](int i) { selectChannel(s, true, i); });
        connect(g.right, qOverload<int>(&QComboBox::activated), this, [this, s](int i) { selectChannel(s, false, i); });
    }
    // clicked rather than toggled, so setChecked from readSettings or a notification does not
    // store the value again.
    connect(mPlaythrough, &QCheckBox::clicked, this, [this](bool on) { mModel.setPlaythrough(on); });
    connect(mScrollWaveform, &QCheckBox::clicked, this, [this](bool on) { mModel.setScrollWaveform(on); });
    connect(mNewOnReopen, &QCheckBox::clicked, this, [this](bool on) { mModel.setNewOnReopen(on); });
    connect(mZoom, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { mModel.setDefaultZoom(mZoom->itemData(i).toInt()); });
    connect(mDefaultFolder, &QRadioButton::clicked, this, [this] {
        mModel.setScratchFolderToDefault();
        showScratchFolder();
    });
    // Both the radio and the button open the chooser. If it is cancelled, showScratchFolder puts
    // the radio back to the folder actually stored.
    connect(mCustomFolder, &QRadioButton::clicked, this, [this] { askForCustomFolder(); });
    connect(mFolderButton, &QPushButton::clicked, this, [this] { askForCustomFolder(); });
    connect(mResetColors, &QPushButton::clicked, this, [this] { resetColors(); });

    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Any hardware change rebuilds the menus; device changes count only when mHardware posts them.
    // A playthrough change only updates the checkbox.
    center.addObserver(this, "audioHardwareDidChange", nullptr, [this](const Notification&) { setupAudioPopups(); });
    for (const char* name : {"audioInputDeviceDidChange", "audioOutputDeviceDidChange"})
        center.addObserver(this, name, &mHardware, [this](const Notification&) { setupAudioPopups(); });
    center.addObserver(this, "audioPlaythroughDidChange", nullptr,
                       [this](const Notification&) { mPlaythrough->setChecked(mModel.playthrough()); });

    // Menus are filled before readSettings, and the frame is restored last, once every widget
    // exists.
    setupAudioPopups();
    readSettings();
    restoreFrame();
}

PreferencesWindow::~PreferencesWindow()
{
    // Observers are removed first so no notification reaches this half-destroyed window; gShared
    // is cleared only if it still points here.
    NotificationCenter::defaultCenter().removeObserver(this);
    if (gShared == this) gShared = nullptr;
}

void PreferencesWindow::saveFrame() const
{
    ApplicationSettings::standard().store().setString("windowFrame.Preferences", saveGeometry().toBase64().toStdString());
}

void PreferencesWindow::restoreFrame()
{
    const std::string frame = ApplicationSettings::standard().store().stringForKey("windowFrame.Preferences");
    // An empty string leaves the window at its default geometry.
    if (!frame.empty()) restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(frame)));
}

void PreferencesWindow::hideEvent(QHideEvent* event)
{
    // Saving on every hide covers Close, Escape and the window's own close button alike.
    saveFrame();
    QWidget::hideEvent(event);
}

void PreferencesWindow::showPanel()
{
    // Settings and devices may have changed while the panel was hidden, so both are reread before
    // it appears.
    readSettings();
    setupAudioPopups();
    show();
    raise();
    activateWindow();
}

QWidget* PreferencesWindow::buildSpectrogramGroup()
{
    auto* box = new QGroupBox(tr("Spectrogram"), this);
    auto* form = new QFormLayout(box);
    mSpectrogramSize = new QComboBox(box);
    mSpectrogramSize->setAccessibleName(tr("Spectrogram transform length"));
    for (int size : PreferencesModel::spectrogramWindowSizes()) mSpectrogramSize->addItem(tr("%1 points").arg(size), size);
    auto makeLevel = [box](const QString& name) {
        auto* field = new QDoubleSpinBox(box);
        field->setAccessibleName(name);
        // The fields accept only the range SpectrogramSettings allows. Without keyboard tracking,
        // the value changes only when editing ends, not on each keystroke.
        field->setRange(SpectrogramSettings::kLowestDecibels, SpectrogramSettings::kHighestDecibels);
        field->setDecimals(1);
        field->setSingleStep(5.0);
        field->setSuffix(tr(" dB"));
        field->setKeyboardTracking(false);
        return field;
    };
    mSpectrogramMin = makeLevel(tr("Spectrogram quietest level"));
    mSpectrogramMax = makeLevel(tr("Spectrogram loudest level"));
    mSpectrogramLog = new QCheckBox(tr("Logarith&mic frequency axis"), box);
    mSpectrogramLog->setAccessibleName(tr("Logarithmic frequency axis"));
    // Labels pair with fields by index, so the two arrays must keep the same order.
    const QString labels[] = {tr("&Transform length:"), tr("&Black at:"), tr("Pale &yellow at:")};
    QWidget* fields[] = {mSpectrogramSize, mSpectrogramMin, mSpectrogramMax};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(labels[i], box);
        label->setBuddy(fields[i]);
        form->addRow(label, fields[i]);
    }
    form->addRow(mSpectrogramLog);

    connect(mSpectrogramSize, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { mModel.setSpectrogramWindowSize(mSpectrogramSize->itemData(i).toInt()); });
    // Either field finishing an edit sends the pair, because the model takes the range as one
    // value.
    connect(mSpectrogramMin, &QDoubleSpinBox::editingFinished, this, [this] { storeDecibelRange(); });
    connect(mSpectrogramMax, &QDoubleSpinBox::editingFinished, this, [this] { storeDecibelRange(); });
    connect(mSpectrogramLog, &QCheckBox::clicked, this, [this](bool on) { mModel.setSpectrogramLogFrequency(on); });
    return box;
}

void PreferencesWindow::storeDecibelRange()
{
    // editingFinished can fire without a real change, for example when focus merely leaves the
    // field, so an unchanged pair is skipped.
    const double lo = mSpectrogramMin->value(), hi = mSpectrogramMax->value();
    if (lo == mModel.spectrogramMinDecibels() && hi == mModel.spectrogramMaxDecibels()) return;
    // If the model refuses the pair, both fields go back to the stored values, so the window never
    // shows a range the settings do not hold.
    if (!mModel.setSpectrogramDecibelRange(lo, hi)) {
        mSpectrogramMin->setValue(mModel.spectrogramMinDecibels());
        mSpectrogramMax->setValue(mModel.spectrogramMaxDecibels());
    }
}

QWidget* PreferencesWindow::buildAudioGroup(Side side)
{
    const bool input = side == PreferencesModel::kInput;
    auto* box = new QGroupBox(input ? tr("Input") : tr("Output"), this);
    auto* form = new QFormLayout(box);
    Group& g = mGroups[side];
    const QString what = input ? tr("Input") : tr("Output");
    g.device = new QComboBox(box);
    g.device->setAccessibleName(tr("%1 device").arg(what));
    g.source = new QComboBox(box);
    g.source->setAccessibleName(tr("%1 source").arg(what));
    g.left = new QComboBox(box);
    g.left->setAccessibleName(tr("%1 left channel").arg(what));
    g.right = new QComboBox(box);
    g.right->setAccessibleName(tr("%1 right channel").arg(what));
    // Each side gets its own mnemonic letters (input E, U, L, G; output V, O, F, I), so the two
    // groups never share an access key.
    const QString labels[] = {input ? tr("D&evice:") : tr("De&vice:"), input ? tr("So&urce:") : tr("S&ource:"),
                              input ? tr("&Left channel:") : tr("Le&ft channel:"),
                              input ? tr("Ri&ght channel:") : tr("R&ight channel:")};
    QComboBox* fields[] = {g.device, g.source, g.left, g.right};
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(labels[i], box);
        label->setBuddy(fields[i]);
        // Combos grow to fit device and source names.
        fields[i]->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        form->addRow(label, fields[i]);
    }
    return box;
}

void PreferencesWindow::setupAudioPopups()
{
    // For each side the device menu is built before the channel menus, because buildChannelMenus
    // reads the device combo's enabled state.
    for (Side side : {PreferencesModel::kInput, PreferencesModel::kOutput}) {
        buildDeviceMenu(side);
        buildSourceMenu(side);
        buildChannelMenus(side);
    }
}

void PreferencesWindow::buildDeviceMenu(Side side)
{
    const bool input = side == PreferencesModel::kInput;
    const auto devices = input ? mHardware.listOfInputDevices() : mHardware.listOfOutputDevices();
    const auto current = input ? mHardware.inputDevice() : mHardware.outputDevice();
    std::vector<PreferencesModel::DeviceEntry> entries;
    for (const auto& device : devices) entries.push_back({device->uniqueIdentifier(), device->name()});
    // With no current device the model gets an empty identifier and picks the selection itself;
    // the result says which row to select.
    const auto menu =
        PreferencesModel::deviceMenu(entries, current ? current->uniqueIdentifier() : std::optional<std::string>());
    QComboBox* combo = mGroups[side].device;
    // Blocks the combo's signals while it is cleared and refilled. The blocker is released when
    // the function returns.
    const QSignalBlocker blocker(combo);
    combo->clear();
    if (!menu.enabled()) {
        showPlaceholder(combo, tr("None Available"));
        return;
    }
    combo->setEnabled(true);
    for (const auto& item : menu.items)
        combo->addItem(QString::fromStdString(item.title), QString::fromStdString(item.identifier));
    combo->setCurrentIndex(menu.selected);
}

void PreferencesWindow::buildSourceMenu(Side side)
{
    const auto device = side == PreferencesModel::kInput ? mHardware.inputDevice() : mHardware.outputDevice();
    std::vector<PreferencesModel::SourceEntry> entries;
    // With no device the current source stays 0 and the entry list is empty, and the model decides
    // from that whether the menu is enabled.
    uint32_t current = 0;
    if (device) {
        for (uint32_t source : device->sources(side)) entries.push_back({source, device->nameOfSource(source, side)});
        current = device->currentSource(side);
    }
    const auto menu = PreferencesModel::sourceMenu(entries, current);
    QComboBox* combo = mGroups[side].source;
    const QSignalBlocker blocker(combo);
    combo->clear();
    if (!menu.enabled()) {
        // A disabled "Default" item stands in when there is no source list.
        showPlaceholder(combo, tr("Default"));
        return;
    }
    combo->setEnabled(true);
    for (const auto& item : menu.items) combo->addItem(QString::fromStdString(item.title), item.source);
    combo->setCurrentIndex(menu.selected);
}

void PreferencesWindow::buildChannelMenus(Side side)
{
    const auto device = side == PreferencesModel::kInput ? mHardware.inputDevice() : mHardware.outputDevice();
    const bool listed = mGroups[side].device->isEnabled();
    // Channel menus are offered only when real devices are listed and one is current. The stored
    // left and right channels decide the initial rows.
    const auto menus =
        PreferencesModel::channelMenus(listed && device != nullptr, device ? device->numberOfChannels(side) : 0,
                                       mModel.storedChannel(side, true), mModel.storedChannel(side, false));
    QComboBox* combos[] = {mGroups[side].left, mGroups[side].right};
    for (QComboBox* combo : combos) {
        const QSignalBlocker blocker(combo);
        if (!menus.enabled()) {
            // showPlaceholder disables the combo, which selectChannel checks to ignore it.
            showPlaceholder(combo, QStringLiteral("-"));
            continue;
        }
        combo->clear();
        combo->setEnabled(true);
        // Channels are numbered from 1 for display, while indices stay 0-based; with 2 channels
        // the items are "1" and "2" at indices 0 and 1.
        for (int i = 1; i <= menus.count; ++i) combo->addItem(QString::number(i));
    }
    // Selection is set only after both combos are filled, so each index refers to a full list.
    if (menus.enabled()) {
        combos[0]->setCurrentIndex(menus.leftIndex);
        combos[1]->setCurrentIndex(menus.rightIndex);
    }
}

void PreferencesWindow::selectDevice(Side side, int index)
{
    QComboBox* combo = mGroups[side].device;
    // Placeholder menus and out-of-range indices are ignored.
    if (!combo->isEnabled() || index < 0 || index >= combo->count()) return;
    const std::string identifier = combo->itemData(index).toString().toStdString();
    // The model may refuse the choice, and then the hardware is left alone.
    if (!mModel.selectDevice(side, identifier)) return;
    const auto device = mHardware.deviceForUniqueIdentifier(identifier);
    if (side == PreferencesModel::kInput) mHardware.setInputDevice(device);
    else mHardware.setOutputDevice(device);
    // Only this side's source and channel menus depend on the new device, so only they are
    // rebuilt.
    buildSourceMenu(side);
    buildChannelMenus(side);
}

void PreferencesWindow::selectSource(Side side, int index)
{
    QComboBox* combo = mGroups[side].source;
    const auto device = side == PreferencesModel::kInput ? mHardware.inputDevice() : mHardware.outputDevice();
    if (!device || !combo->isEnabled() || index < 0 || index >= combo->count()) return;
    // Item data holds the source id that buildSourceMenu stored.
    device->setSource(combo->itemData(index).toUInt(), side);
}

void PreferencesWindow::selectChannel(Side side, bool left, int index)
{
    QComboBox* combo = left ? mGroups[side].left : mGroups[side].right;
    if (!combo->isEnabled()) return;
    // The count lets the model check the index against the channels on offer.
    mModel.selectChannel(side, left, index, combo->count());
}

void PreferencesWindow::readSettings()
{
    mPlaythrough->setChecked(mModel.playthrough());
    mScrollWaveform->setChecked(mModel.scrollWaveform());
    mNewOnReopen->setChecked(mModel.newOnReopen());
    // findData gives -1 for an unknown value; std::max falls back to the first item.
    mZoom->setCurrentIndex(std::max(0, mZoom->findData(mModel.defaultZoom())));
    showScratchFolder();
    mSpectrogramSize->setCurrentIndex(std::max(0, mSpectrogramSize->findData(mModel.spectrogramWindowSize())));
    mSpectrogramMin->setValue(mModel.spectrogramMinDecibels());
    mSpectrogramMax->setValue(mModel.spectrogramMaxDecibels());
    mSpectrogramLog->setChecked(mModel.spectrogramLogFrequency());
    for (const std::string& key : PreferencesModel::colorKeys()) updateColorButton(key);
}

void PreferencesWindow::showScratchFolder()
{
    // A stored folder selects Custom and shows its path on the button; none selects Default and
    // restores the button's original title.
    const auto folder = mModel.scratchFolder();
    (folder ? mCustomFolder : mDefaultFolder)->setChecked(true);
    mFolderButton->setText(folder ? QString::fromStdString(*folder) : mDefaultFolderTitle);
}

void PreferencesWindow::askForCustomFolder()
{
    const auto current = mModel.scratchFolder();
    // Opens at the current custom folder, or at the home folder when none is set.
    auto* chooser = new QFileDialog(this, tr("Folder for Temporary Files"),
                                    current ? QString::fromStdString(*current) : QDir::homePath());
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly, true);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowModality(Qt::WindowModal);
    connect(chooser, &QFileDialog::finished, this, [this, chooser](int code) {
        const QStringList chosen = chooser->selectedFiles();
        // Cancel or an empty selection passes an empty path, which changes nothing.
        chooseCustomFolder(code == QDialog::Accepted && !chosen.isEmpty() ? chosen.first() : QString());
    });
    chooser->open();
}

void PreferencesWindow::chooseCustomFolder(const QString& path)
{
    // An empty path means cancel: the model is untouched, but the radio is still reset below.
    if (!path.isEmpty()) {
        std::string error;
        // The model's error text goes into the alert, and the stored folder stays as it was.
        if (!mModel.setScratchFolder(path.toStdString(), &error)) {
            auto* alert = new QMessageBox(QMessageBox::Warning, tr("Temporary Files"),
                                          tr("\"%1\" cannot hold temporary files.").arg(path), QMessageBox::Ok, this);
            alert->setInformativeText(QString::fromStdString(error));
            alert->setAttribute(Qt::WA_DeleteOnClose);
            alert->open();
        }
    }
    showScratchFolder();
    // Brings the window back to the front after the chooser or alert.
    raise();
    activateWindow();
}

QPushButton* PreferencesWindow::colorButton(const std::string& key) const
{
    const auto found = mColorButtons.find(key);
    // Null for a key without a button; updateColorButton then does nothing.
    return found == mColorButtons.end() ? nullptr : found->second;
}

void PreferencesWindow::updateColorButton(const std::string& key)
{
    QPushButton* button = colorButton(key);
    if (!button) return;
    const QColor color = qColor(mModel.color(key));
    const int h = button->fontMetrics().height();
    // The swatch is three font heights wide and one high; with a 16-pixel font it is 48 by 16.
    QPixmap swatch(h * 3, h);
    swatch.fill(color);
    QPainter painter(&swatch);
    painter.setPen(palette().color(QPalette::WindowText));
    // Shrinking by one pixel keeps the outline's right and bottom edges inside the pixmap.
    painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    painter.end();
    button->setIcon(QIcon(swatch));
    button->setIconSize(swatch.size());
    // The hex text shows red, green and blue only; alpha shows only in the swatch.
    button->setText(color.name(QColor::HexRgb));
}

void PreferencesWindow::askForColor(const std::string& key)
{
    // Opens at the stored colour, with the alpha channel editable.
    auto* dialog = new QColorDialog(qColor(mModel.color(key)), this);
    dialog->setOption(QColorDialog::ShowAlphaChannel, true);
    dialog->setWindowTitle(tr("%1 Colour").arg(tr(PreferencesModel::colorTitle(key).c_str())));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // colorSelected fires only when the dialog is accepted, so cancel stores nothing.
    connect(dialog, &QColorDialog::colorSelected, this, [this, key](const QColor& color) { chooseColor(key, color); });
    dialog->open();
}

void PreferencesWindow::chooseColor(const std::string& key, const QColor& color)
{
    // An invalid colour is ignored and the stored colour stays.
    if (!color.isValid()) return;
    mModel.setColor(key, rgba(color));
    updateColorButton(key);
}

void PreferencesWindow::resetColors()
{
    mModel.resetColors();
    // Every button is redrawn, since a reset can change any colour.
    for (const std::string& key : PreferencesModel::colorKeys()) updateColorButton(key);
}

bool PreferencesWindow::showHelp()
{
    // The window's own page, else the start of the help.
    return openHelpPage(QStringLiteral("reference/preferences.html")) || openHelpPage(QStringLiteral("index.html"));
}

// The programs are tried in order; the first that is found and starts ends the search.
// gnome-control-center is opened on its sound page.
void PreferencesWindow::openSoundSettings()
{
    // The desktop's mixer for devices and their levels, whichever is installed.
    for (const char* program : {"pavucontrol", "pavucontrol-qt", "gnome-control-center"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (path.isEmpty()) continue;
        const QStringList arguments = QLatin1String(program) == QLatin1String("gnome-control-center")
                                          ? QStringList{QStringLiteral("sound")}
                                          : QStringList{};
        if (QProcess::startDetached(path, arguments)) return;
    }
    // Reached only when no program was found or none could be started.
    auto* alert = new QMessageBox(QMessageBox::Information, tr("Sound Settings"),
                                  tr("No sound settings program was found."), QMessageBox::Ok, this);
    alert->setInformativeText(tr("Install pavucontrol to choose devices and their levels."));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

} // namespace aurovel
