/*
 * Builds the Insert menu's four dialogs and the dB level control they share. Silence and noise use
 * BasicSheet's own time field. Tone and FM derive from InsertGeneratorDialog, which makes its own
 * TimeField and holds the rate and units until windowDidLoad. On OK, checkBeforeOK asks request()
 * for the insertion and any parse error, then checks the result against the rate. The first
 * problem goes to the error label, and only an empty message lets the sheet end. The end overrides
 * store the duration and the other values that parse through InsertSettings, in the application's
 * defaults store.
 */
#include "app/InsertSheets.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "app/KeyboardSheet.h"
#include "app/TimeField.h"
#include "app/WaveformView.h"
#include "foundation/Defaults.h"
#include "settings/ApplicationSettings.h"

namespace aurovel {

namespace {

// The one defaults store that every dialog here loads its opening values from and stores its
// closing values to.
Defaults& store()
{
    return ApplicationSettings::standard().store();
}

// Field text for a number, formatted by fieldNumberText; both initial field values and slider
// moves go through it.
QString text(double value)
{
    return QString::fromStdString(fieldNumberText(value));
}

// End minus start of the view's selection. It is 0 without a view or for a cursor, so
// openingDuration then falls back to the stored duration.
double selectionLength(const WaveformView* view)
{
    if (!view) return 0.0;
    double start = 0.0, end = 0.0;
    view->selectionStart(start, end);
    return end - start;
}

// Used only by checkBeforeOK, when request() reported nothing but the duration came back negative.
const char* const kNoDuration = "Type a duration of 0 or more.";

// Tab goes through `widgets` in this order, then OK and Cancel.
void chainFocus(Sheet* sheet, std::initializer_list<QWidget*> widgets)
{
    // The previous widget starts empty, so the first widget gets no predecessor. Each later one,
    // OK and Cancel included, is chained after the one before it.
    QWidget* previous = nullptr;
    auto link = [&](QWidget* next) {
        if (previous) QWidget::setTabOrder(previous, next);
        previous = next;
    };
    for (QWidget* widget : widgets) link(widget);
    link(sheet->buttons()->button(QDialogButtonBox::Ok));
    link(sheet->buttons()->button(QDialogButtonBox::Cancel));
}

void focusTime(TimeField* field)
{
    // Selecting the whole text means the first keystroke replaces the opening duration instead of
    // appending to it.
    field->lineEdit()->setFocus();
    field->lineEdit()->selectAll();
}

} // namespace

LevelControl::LevelControl(const QString& name, QWidget* parent) : QWidget(parent)
{
    mField = new QLineEdit(this);
    mField->setAccessibleName(name);
    // Wide enough for the longest level text expected, a minus sign and three digits with three
    // decimals, plus some padding.
    mField->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("-120.000")) + 16);
    mSlider = new QSlider(Qt::Horizontal, this);
    mSlider->setAccessibleName(tr("%1 slider").arg(name));
    // The amplitude bounds are cast to int for the slider. A page step of 6 moves 6 dB per Page Up
    // or Page Down.
    mSlider->setRange(static_cast<int>(InsertSettings::kMinAmplitude), static_cast<int>(InsertSettings::kMaxAmplitude));
    mSlider->setPageStep(6);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mField);
    layout->addWidget(mSlider, 1);
    // Focus given to the control, by chainFocus or by the form label's mnemonic, lands in the text
    // field.
    setFocusProxy(mField);
    // setLevel() and typing move the slider with its signals blocked.
    connect(mSlider, &QSlider::valueChanged, this, [this](int value) { mField->setText(text(value)); });
    // Text that does not parse leaves the slider alone. Out-of-range numbers pin it to the nearest
    // end, so typing -150 puts it at the minimum while the field keeps -150. Blocking the slider
    // stops its valueChanged handler from overwriting the text being typed.
    connect(mField, &QLineEdit::textEdited, this, [this] {
        if (auto value = level()) {
            const QSignalBlocker block(mSlider);
            mSlider->setValue(static_cast<int>(std::lround(std::clamp(*value, InsertSettings::kMinAmplitude,
                                                                      InsertSettings::kMaxAmplitude))));
        }
    });
}

// The field gets the exact value, and the slider the rounded, clamped one. With -6.5, the field
// shows -6.5 and lround moves the slider to -7. The blocker keeps the slider's handler from
// replacing the field text with -7.
void LevelControl::setLevel(double decibels)
{
    mField->setText(text(decibels));
    const QSignalBlocker block(mSlider);
    mSlider->setValue(static_cast<int>(std::lround(std::clamp(decibels, InsertSettings::kMinAmplitude,
                                                              InsertSettings::kMaxAmplitude))));
}

// Returns nullopt when parseFieldNumber rejects the text. Callers either report that as an error
// or skip storing the value.
std::optional<double> LevelControl::level() const
{
    return parseFieldNumber(mField->text().toStdString());
}

void InsertSheetBase::makeErrorLabel(Sheet* sheet)
{
    // Stays hidden until showError gets a non-empty message. It is selectable so the message can
    // be copied.
    mError = new QLabel(sheet);
    mError->setAccessibleName(QObject::tr("Problem"));
    mError->setWordWrap(true);
    mError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = mError->palette();
    palette.setColor(QPalette::WindowText, QColor(0xC0, 0x1C, 0x28));
    mError->setPalette(palette);
    mError->hide();
    // Above the buttons.
    sheet->body()->insertWidget(sheet->body()->count() - 1, mError);
}

void InsertSheetBase::showError(const std::string& message)
{
    // Before makeErrorLabel has run there is no label, and messages are dropped.
    if (!mError) return;
    mError->setText(QString::fromStdString(message));
    mError->setVisible(!message.empty());
}

// Three checks run in order, and the first failure wins: a parse error from request(), then a
// negative duration, then InsertAudio::check against the rate. A passing OK calls showError with
// an empty string, which also hides a message left from an earlier failed attempt.
bool InsertSheetBase::checkBeforeOK(double rate)
{
    std::string error;
    // When a field fails to parse, request() fills `error` but still returns an insertion with 0
    // in place of that value.
    const InsertAudio insert = request(&error);
    if (error.empty() && insert.duration < 0.0) error = kNoDuration;
    if (error.empty()) error = insert.check(rate);
    showError(error);
    return error.empty();
}

// Silence.

InsertSilenceSheet::InsertSilenceSheet(WaveformView* view, QWidget* window)
    : BasicSheet(tr("Insert Silence"), tr("&Duration:"), view, window)
{
    makeErrorLabel(this);
    // The stored settings choose the opening duration, given the selection's length.
    setTime(InsertSettings::load(store()).openingDuration(selectionLength(view)));
    chainFocus(this, {timeField()->lineEdit(), timeField()->unitsPopUp()});
}

void InsertSilenceSheet::windowDidLoad()
{
    BasicSheet::windowDidLoad();
    focusTime(timeField());
}

// Only the duration is read, so for silence only the negative-duration step or check() can fail.
InsertAudio InsertSilenceSheet::request(std::string*) const
{
    InsertAudio insert;
    insert.kind = InsertAudio::Kind::Silence;
    insert.duration = timeField()->time();
    return insert;
}

void InsertSilenceSheet::okSheet()
{
    // Without a view, the check runs against a rate of 44100.
    if (checkBeforeOK(view() ? view()->geometry().sampleRate() : 44100.0)) BasicSheet::okSheet();
}

void InsertSilenceSheet::endSheetWithReturnCode(int code)
{
    // Runs for every return code, so the duration typed is kept whichever way the sheet closes.
    InsertSettings::storeDuration(store(), timeField()->time());
    BasicSheet::endSheetWithReturnCode(code);
}

// Noise.

InsertNoiseSheet::InsertNoiseSheet(WaveformView* view, QWidget* window)
    : BasicSheet(tr("Insert Noise"), tr("&Duration:"), view, window)
{
    // Loaded once; the same snapshot supplies both the amplitude and the opening duration.
    const InsertSettings settings = InsertSettings::load(store());
    mAmplitude = new LevelControl(tr("Amplitude"), this);
    mAmplitude->setLevel(settings.amplitude);
    form()->addRow(tr("&Amplitude (dB):"), mAmplitude);
    makeErrorLabel(this);
    setTime(settings.openingDuration(selectionLength(view)));
    chainFocus(this, {timeField()->lineEdit(), timeField()->unitsPopUp(), mAmplitude->field(), mAmplitude->slider()});
}

void InsertNoiseSheet::windowDidLoad()
{
    BasicSheet::windowDidLoad();
    focusTime(timeField());
}

double InsertNoiseSheet::amplitude() const
{
    // Text that does not parse reads as 0 dB.
    return mAmplitude->level().value_or(0.0);
}

InsertAudio InsertNoiseSheet::request(std::string* error) const
{
    InsertAudio insert;
    insert.kind = InsertAudio::Kind::Noise;
    insert.duration = timeField()->time();
    const auto level = mAmplitude->level();
    if (!level && error) *error = "Type the amplitude as a number of decibels.";
    insert.amplitude = level.value_or(0.0);
    return insert;
}

void InsertNoiseSheet::okSheet()
{
    if (checkBeforeOK(view() ? view()->geometry().sampleRate() : 44100.0)) BasicSheet::okSheet();
}

void InsertNoiseSheet::endSheetWithReturnCode(int code)
{
    InsertSettings::storeDuration(store(), timeField()->time());
    // An amplitude that does not parse is not stored, so the last good value opens the dialog next
    // time.
    if (auto level = mAmplitude->level()) InsertSettings::storeAmplitude(store(), *level);
    BasicSheet::endSheetWithReturnCode(code);
}

// Tone and FM.

InsertGeneratorDialog::InsertGeneratorDialog(const QString& title, double rate, int units, double selectionLength,
                                             QWidget* window)
    : Sheet(title, window), mSettings(InsertSettings::load(store())), mRate(rate), mUnits(units)
{
    // The duration is only computed here. The time field gets it, with the units and rate, in
    // windowDidLoad. The amplitude control is made but not added to the form; the tone and FM
    // constructors place it through amplitudeControl().
    mDuration = mSettings.openingDuration(selectionLength);
    mTimeField = new TimeField(tr("Duration"), this);
    form()->addRow(tr("&Duration:"), mTimeField);
    mAmplitude = new LevelControl(tr("Amplitude"), this);
    mAmplitude->setLevel(mSettings.amplitude);
    makeErrorLabel(this);
}

void InsertGeneratorDialog::windowDidLoad()
{
    // The rate and units held since construction are applied first, then the duration, and the
    // duration field takes focus.
    mTimeField->setUnits(mUnits);
    mTimeField->setSampleRate(mRate);
    mTimeField->setTime(mDuration);
    focusTime(mTimeField);
}

void InsertGeneratorDialog::ask(std::function<void(InsertGeneratorDialog&, int)> ended)
{
    // `ended` receives the dialog itself, so it can call request() for the insertion. An empty
    // `ended` just lets the dialog close.
    showSheet([this, ended = std::move(ended)](int code) {
        if (ended) ended(*this, code);
    });
}

void InsertGeneratorDialog::okSheet()
{
    // A passing check ends the dialog with 1 directly, and endSheetWithReturnCode then stores the
    // values.
    if (checkBeforeOK(mRate)) endSheetWithReturnCode(1);
}

void InsertGeneratorDialog::endSheetWithReturnCode(int code)
{
    // Stores on every return code, before the base class ends the sheet.
    storeValues();
    Sheet::endSheetWithReturnCode(code);
}

// Subclass overrides call this first, then store their own fields.
void InsertGeneratorDialog::storeValues() const
{
    InsertSettings::storeDuration(store(), mTimeField->time());
    if (auto level = mAmplitude->level()) InsertSettings::storeAmplitude(store(), *level);
}

QLineEdit* InsertGeneratorDialog::makeFrequencyField(const QString& name, double hertz, QWidget* parent)
{
    auto* field = new QLineEdit(text(hertz), parent);
    field->setAccessibleName(name);
    // Room for five digits and three decimals, plus padding.
    field->setMaximumWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("00000.000")) + 16);
    return field;
}

std::optional<double> InsertGeneratorDialog::fieldValue(const QLineEdit* field)
{
    return parseFieldNumber(field->text().toStdString());
}

InsertToneDialog::InsertToneDialog(double rate, int units, double selectionLength, QWidget* window)
    : InsertGeneratorDialog(tr("Insert Tone"), rate, units, selectionLength, window)
{
    mFrequency = makeFrequencyField(tr("Frequency"), mSettings.frequency, this);
    mKeyboardButton = new QPushButton(tr("&Keyboard..."), this);
    mKeyboardButton->setAccessibleName(tr("Keyboard"));
    // Keeps the button from becoming the default button when it takes focus, so Enter does not
    // open the keyboard.
    mKeyboardButton->setAutoDefault(false);
    auto* frequencyRow = new QHBoxLayout;
    frequencyRow->addWidget(mFrequency);
    frequencyRow->addWidget(mKeyboardButton);
    frequencyRow->addStretch(1);
    auto* frequencyLabel = new QLabel(tr("&Frequency (Hz):"), this);
    // The row is a layout, not a widget, so the label gets its buddy explicitly. Without it, the
    // &F mnemonic would focus nothing.
    frequencyLabel->setBuddy(mFrequency);
    form()->addRow(frequencyLabel, frequencyRow);
    form()->addRow(tr("&Amplitude (dB):"), amplitudeControl());

    mWaveShape = new QButtonGroup(this);
    auto* shapes = new QVBoxLayout;
    const QString titles[] = {tr("S&ine"), tr("S&quare"), tr("T&riangle")};
    // Button ids 0, 1 and 2 are the wave-shape values that InsertSettings stores. Removing '&'
    // turns "S&ine" into the accessible name "Sine".
    for (int row = 0; row < 3; ++row) {
        auto* button = new QRadioButton(titles[row], this);
        QString name = titles[row];
        button->setAccessibleName(name.remove('&'));
        mWaveShape->addButton(button, row);
        shapes->addWidget(button);
    }
    // The stored shape picks which button is checked when the dialog opens.
    mWaveShape->button(mSettings.waveShape)->setChecked(true);
    form()->addRow(tr("Wave shape:"), shapes);
    chainFocus(this, {timeField()->lineEdit(), timeField()->unitsPopUp(), mFrequency, mKeyboardButton,
                      amplitudeControl()->field(), amplitudeControl()->slider(), mWaveShape->button(0),
                      mWaveShape->button(1), mWaveShape->button(2)});
    connect(mKeyboardButton, &QPushButton::clicked, this, [this] { showKeyboardSheet(); });
}

InsertAudio InsertToneDialog::request(std::string* error) const
{
    InsertAudio insert;
    insert.kind = InsertAudio::Kind::Tone;
    insert.duration = timeField()->time();
    const auto level = amplitudeControl()->level();
    const auto frequency = fieldValue(mFrequency);
    // The amplitude message is assigned last, so it wins when both fields are bad. The user sees
    // the amplitude problem first, and the frequency problem on the next OK.
    if (error && !frequency) *error = "Type the frequency as a number of hertz.";
    if (error && !level) *error = "Type the amplitude as a number of decibels.";
    insert.amplitude = level.value_or(0.0);
    insert.frequency = frequency.value_or(0.0);
    // checkedId() is -1 when no button is checked; that is raised to 0, the first shape.
    insert.waveShape = std::max(0, mWaveShape->checkedId());
    return insert;
}

void InsertToneDialog::storeValues() const
{
    InsertGeneratorDialog::storeValues();
    // A frequency is stored only if the rate can carry it. At 44100, 22050 is kept and 30000 is
    // not.
    if (auto frequency = fieldValue(mFrequency); frequency && *frequency <= rate() / 2.0)
        InsertSettings::storeFrequency(store(), *frequency);
    InsertSettings::storeWaveShape(store(), mWaveShape->checkedId());
}

void InsertToneDialog::showKeyboardSheet()
{
    // The keyboard's callback fills the field only for a positive code and a positive frequency.
    // After Cancel the frequency is -1, so the field keeps its text.
    auto* keyboard = new KeyboardSheet(this);
    keyboard->ask([this](KeyboardSheet& sheet, int code) {
        if (code > 0 && sheet.frequency() > 0.0) mFrequency->setText(text(sheet.frequency()));
    });
}

InsertFMDialog::InsertFMDialog(double rate, int units, double selectionLength, QWidget* window)
    : InsertGeneratorDialog(tr("Insert FM Tone"), rate, units, selectionLength, window)
{
    mCarrier = makeFrequencyField(tr("Carrier"), mSettings.carrier, this);
    mModulation = makeFrequencyField(tr("Modulation"), mSettings.modulation, this);
    mDeviation = makeFrequencyField(tr("Deviation"), mSettings.deviation, this);
    form()->addRow(tr("&Carrier (Hz):"), mCarrier);
    form()->addRow(tr("&Modulation (Hz):"), mModulation);
    form()->addRow(tr("De&viation (Hz):"), mDeviation);
    form()->addRow(tr("&Amplitude (dB):"), amplitudeControl());
    chainFocus(this, {timeField()->lineEdit(), timeField()->unitsPopUp(), mCarrier, mModulation, mDeviation,
                      amplitudeControl()->field(), amplitudeControl()->slider()});
}

InsertAudio InsertFMDialog::request(std::string* error) const
{
    InsertAudio insert;
    insert.kind = InsertAudio::Kind::FM;
    insert.duration = timeField()->time();
    const auto level = amplitudeControl()->level();
    const auto carrier = fieldValue(mCarrier);
    const auto modulation = fieldValue(mModulation);
    const auto deviation = fieldValue(mDeviation);
    // Assigned in reverse form order, so the last assignment wins. Priority runs amplitude,
    // carrier, modulation, then deviation.
    if (error && !deviation) *error = "Type the deviation as a number of hertz.";
    if (error && !modulation) *error = "Type the modulation as a number of hertz.";
    if (error && !carrier) *error = "Type the carrier as a number of hertz.";
    if (error && !level) *error = "Type the amplitude as a number of decibels.";
    insert.amplitude = level.value_or(0.0);
    insert.carrier = carrier.value_or(0.0);
    insert.modulation = modulation.value_or(0.0);
    insert.deviation = deviation.value_or(0.0);
    return insert;
}

void InsertFMDialog::storeValues() const
{
    InsertGeneratorDialog::storeValues();
    // Only frequencies this sound can carry (up to half its rate) are kept.
    const double limit = rate() / 2.0;
    // Each frequency is checked against the limit on its own, so one out of range does not keep
    // the others from being stored.
    if (auto carrier = fieldValue(mCarrier); carrier && *carrier <= limit) InsertSettings::storeCarrier(store(), *carrier);
    if (auto modulation = fieldValue(mModulation); modulation && *modulation <= limit)
        InsertSettings::storeModulation(store(), *modulation);
    if (auto deviation = fieldValue(mDeviation); deviation && *deviation <= limit)
        InsertSettings::storeDeviation(store(), *deviation);
}

} // namespace aurovel
