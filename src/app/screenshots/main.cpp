// Renders the editor's window for a few generated sounds at a few zoom levels
// into PNG files: `aurovel-screenshots OUTDIR`. Run it under a display (Xvfb).
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTableWidget>
#include <QThread>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/AssumedFormatDialog.h"
#include "app/AurovelApp.h"
#include "app/AutoRecordSheet.h"
#include "app/EditGridSheet.h"
#include "app/EffectCharts.h"
#include "app/EffectDialog.h"
#include "app/EncoderOptionsSheet.h"
#include "app/EncodingDialog.h"
#include "app/FadeSpecialCurve.h"
#include "app/FirResponseChart.h"
#include "app/GraphicEqualizerCurve.h"
#include "app/GoToSheet.h"
#include "app/InputLevelsWindow.h"
#include "app/InsertSheets.h"
#include "app/KeyboardSheet.h"
#include "app/MarkersWindow.h"
#include "app/PreferencesWindow.h"
#include "settings/SpectrogramSettings.h"
#include "app/MixPasteDialog.h"
#include "app/SetSelectionSheet.h"
#include "app/SoundFormatSheets.h"
#include "app/LoudnessWindow.h"
#include "app/SpectrumWindow.h"
#include "app/TagsSheet.h"
#include "app/SplitByMarkersSheet.h"
#include "app/WindowProgressSheet.h"
#include "app/SoundController.h"
#include "app/WaveformView.h"
#include "audio/AudioHardware.h"
#include "audio/AudioMonitor.h"
#include "audio/NullAudioBackend.h"
#include "datasource/DocumentSource.h"
#include "document/SoundDocument.h"
#include "filters/Filter.h"
#include "filters/FilterCatalogue.h"
#include "file/EncodingController.h"
#include "file/Metadata.h"
#include "filters/FadeSpecial.h"
#include "filters/GraphicEqualizer.h"
#include "filters/LowPassFilter.h"
#include "foundation/Defaults.h"
#include "settings/ApplicationSettings.h"
#include "values/AudioBufferList.h"
#include "values/AudioMarker.h"
#include "values/StreamDescription.h"

using namespace aurovel;

namespace {

// Writes a 16-bit PCM WAVE file at 44100 Hz: a 44-byte header, then the frames with their channels
// interleaved, each value from sample(frame, channel) clamped to -1..1 and scaled by 32767. For 5
// s of stereo, frames is 220500 and the data is 220500 × 2 × 2 = 882000 bytes.
void writeWave(const std::string& path, int channels, int frames, const std::function<double(int, int)>& sample)
{
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(frames) * 2 * static_cast<uint32_t>(channels);
    out.write("RIFF", 4);
    // The RIFF size counts everything after these eight bytes: 36 bytes for "WAVE", the fmt chunk
    // and the data header, plus the samples.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    // Fields of the fmt chunk in order: its 16-byte size, format 1 for integer PCM, channels,
    // frame rate, bytes per second, bytes per frame and bits per sample.
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(44100);
    u32(44100 * 2 * static_cast<uint32_t>(channels));
    u16(static_cast<uint16_t>(2 * channels));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(sample(f, c), -1.0, 1.0) * 32767.0))));
}

// Pumps events and forces a paint of the main view every 20 ms until a drawing completes with full
// peaks, or 60 seconds pass; the do-while makes at least one pass, so a view that is already
// complete is still drawn once.
void settle(SoundController* window)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        window->mainView()->grab();
        QThread::msleep(20);
    } while (window->mainView()->lastDrawIncomplete() && std::chrono::steady_clock::now() < until);
    // One more pass, for events posted during the last drawing.
    QApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: aurovel-screenshots OUTDIR\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    AurovelApp app;
    // Windows close without asking, so the run needs no one to answer.
    SoundController::setConfirmsClose(false);
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    // The generated sounds go to OUTDIR/sounds, created with any missing parents.
    const std::string work = QDir(outDir).absoluteFilePath("sounds").toStdString();
    QDir().mkpath(QString::fromStdString(work));

    struct Sound {
        const char* name;
        int channels, frames;
        std::function<double(int, int)> sample;
    };
    const double pi = 3.141592653589793;
    // Each sound is 44100 Hz, with a generator of (frame, channel) returning a value in -1..1.
    const Sound sounds[] = {
        {"sweep", 2, 5 * 44100, [&](int f, int c) {
             const double t = f / 44100.0;
             const double envelope = std::sin(pi * t / 5.0);
             // Phase 2π(20t + 40t²) gives a frequency of 20 + 80t Hz, from 20 Hz up to 420 Hz at 5
             // s, under an envelope that peaks at 2.5 s; the right channel is quieter.
             return envelope * (c == 0 ? 0.9 : 0.5) * std::sin(2 * pi * (20 * t + 40 * t * t));
         }},
        {"beats", 1, 3 * 44100, [&](int f, int) {
             const double t = f / 44100.0;
             // fmod restarts the decay every half second, so three seconds give six strikes of a
             // 220 Hz tone.
             return 0.8 * std::exp(-8.0 * std::fmod(t, 0.5)) * std::sin(2 * pi * 220 * t);
         }},
        {"quad", 4, 2 * 44100, [&](int f, int c) {
             const double t = f / 44100.0;
             // Channel c sounds at 110(c+1) Hz, that is 110, 220, 330 and 440 Hz; channels 0 and 2
             // rise from silence to full over the two seconds, while 1 and 3 stay steady.
             return 0.7 * std::sin(2 * pi * (110.0 * (c + 1)) * t) * (c % 2 ? 1.0 : t / 2.0);
         }},
        {"six", 6, 20 * 44100, [&](int f, int c) {
             const double t = f / 44100.0;
             // Six channels at 55 to 330 Hz under one slow swell that spans the 20 s.
             return 0.6 * std::sin(2 * pi * (55.0 * (c + 1)) * t) * std::sin(pi * t / 20.0);
         }},
        {"surround", 6, 2 * 44100, [&](int f, int c) {
             const double t = f / 44100.0;
             // The same six channels as steady tones from 80 to 480 Hz; this is the sound that
             // gets the speaker mask below.
             return 0.6 * std::sin(2 * pi * (80.0 * (c + 1)) * t);
         }},
    };
    const double zooms[] = {0, 64, 4};   // 0: the whole sound
    // The application's settings store; the keys the passes below set are removed or restored once
    // their pass ends.
    Defaults& store = ApplicationSettings::standard().store();
    int written = 0;
    // Saves a picture of `widget` as NAME.png in the output folder, once the
    // pending events (layouts, paints) have run.
    auto saveShot = [&](QWidget* widget, const QString& name) {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        const QString file = QDir(outDir).absoluteFilePath(name + QStringLiteral(".png"));
        // A failed save stops the run; each saved file's path is printed on stdout and counted for
        // the exit status.
        if (!widget->grab().save(file)) {
            std::fprintf(stderr, "aurovel-screenshots: cannot write %s\n", file.toLocal8Bit().constData());
            return false;
        }
        std::printf("%s\n", file.toLocal8Bit().constData());
        ++written;
        return true;
    };
    for (const Sound& sound : sounds) {
        const std::string path = work + "/" + sound.name + ".wav";
        // Each sound is written afresh before it is opened, so the run needs no file left from an
        // earlier one.
        writeWave(path, sound.channels, sound.frames, sound.sample);
        std::string error;
        // A file that fails to open ends the run with status 1.
        SoundController* window = app.openFile(path, &error);
        if (!window) {
            std::fprintf(stderr, "aurovel-screenshots: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        // As the window opens, before anything is chosen.
        settle(window);
        // The first picture is at the window's opening size; the later ones of this sound are at
        // 1000 × 600.
        if (!saveShot(window, QString("%1-opened").arg(sound.name))) return 1;
        window->resize(1000, 600);
        if (std::strcmp(sound.name, "surround") == 0) {
            // Speaker positions, as a 5.1 WAVE_FORMAT_EXTENSIBLE file gives them.
            window->document().setMetadata(metadataWith(window->document().metadata(), kChannelMaskKey, int64_t{0x3F}));
            window->reload();
        }
        // Markers at a third and two thirds of the sound: for the sweep, frames 73500 and 147000.
        window->document().addMarker(std::make_shared<AudioMarker>(0, sound.frames / 3, "Verse"));
        window->document().addMarker(std::make_shared<AudioMarker>(0, 2 * sound.frames / 3, "Chorus"));
        QApplication::processEvents();
        for (double zoom : zooms) {
            // Only the pass at zoom 64 shows the grid.
            store.setInteger("view.grid.show", zoom == 64 ? 1 : 0);
            // Every pass starts from the whole sound in view; for a zoom, a selection at 40–45% is
            // set before the zoom is applied, which is 2.0–2.25 s of the 5 s sweep.
            window->mainView()->fitInWindow();
            if (zoom > 0) {
                window->setSelectionStart(window->totalTime() * 0.4, window->totalTime() * 0.45);
                window->setZoom(zoom);
            } else {
                window->setSelectionStart(window->totalTime() * 0.2, window->totalTime() * 0.3);
            }
            settle(window);
            // File names such as sweep-fit, sweep-64 and sweep-4.
            const QString name = QString("%1-%2").arg(sound.name).arg(zoom == 0 ? QString("fit") : QString::number(zoom));
            if (!saveShot(window, name)) return 1;
        }
        window->document().undoManager().removeAllActions();
        window->close();
        QApplication::processEvents();
    }
    // Removing the key takes the grid setting out of the store, rather than leaving the last
    // pass's 0 in it.
    store.removeObjectForKey("view.grid.show");

    // Spectrograms: a rising sweep over a steady 440 Hz tone and soft noise on the
    // left, three tones on the right; linear, logarithmic and under the waveform.
    {
        const std::string path = work + "/tones-and-noise.wav";
        const int frames = 44100 * 6;
        // A fixed seed and a deterministic update give the same noise on every run; noise is
        // captured by reference, so its state carries from one sample to the next.
        uint32_t noise = 12345;
        writeWave(path, 2, frames, [&noise](int f, int c) {
            noise = noise * 1664525u + 1013904223u;
            const double t = f / 44100.0;
            // The top 24 of the 32 bits, divided by 2^23, give 0..2; subtracting 1 centres the
            // value on zero, and the factor 0.01 keeps the noise soft.
            const double white = (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * 0.01;
            if (c == 0) {
                // 200 Hz to 12.8 kHz over six seconds, doubling every second.
                const double phase = 2 * M_PI * 200.0 * (std::pow(2.0, t) - 1.0) / std::log(2.0);
                return 0.4 * std::sin(phase) + 0.2 * std::sin(2 * M_PI * 440.0 * t) + white;
            }
            // The right channel has 1 kHz and 3 kHz throughout, with 8 kHz joining after 3 s.
            return 0.3 * std::sin(2 * M_PI * 1000.0 * t) + 0.1 * std::sin(2 * M_PI * 3000.0 * t) +
                   (t > 3.0 ? 0.2 * std::sin(2 * M_PI * 8000.0 * t) : 0.0) + white;
        });
        std::string error;
        SoundController* window = app.openFile(path, &error);
        if (!window) {
            std::fprintf(stderr, "aurovel-screenshots: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        window->resize(1000, 600);
        window->mainView()->fitInWindow();
        window->document().addMarker(std::make_shared<AudioMarker>(0, frames / 2, "Half"));
        window->setSelectionStart(2.0, 2.5);
        // A copy of the shared spectrogram settings; each shot changes its mode and frequency
        // scale before settle redraws the window.
        SpectrogramSettings spectrogram = SpectrogramSettings::standard();
        const struct {
            SpectrogramSettings::Mode mode;
            bool log;
            const char* name;
        } shots[] = {{SpectrogramSettings::Mode::Spectrogram, false, "spectrogram"},
                     {SpectrogramSettings::Mode::Spectrogram, true, "spectrogram-log"},
                     {SpectrogramSettings::Mode::Both, true, "waveform-and-spectrogram"}};
        for (const auto& shot : shots) {
            spectrogram.setMode(shot.mode);
            spectrogram.setLogFrequency(shot.log);
            settle(window);
            if (!saveShot(window, shot.name)) return 1;
        }
        // Removing the mode and scale keys takes the shots' choices back out of the store.
        store.removeObjectForKey(SpectrogramSettings::kModeKey);
        store.removeObjectForKey(SpectrogramSettings::kLogFrequencyKey);
        window->document().undoManager().removeAllActions();
        window->close();
        QApplication::processEvents();
    }

    // The sheets of the Edit, View and Markers menus, each over the window it belongs to.
    {
        std::string error;
        SoundController* window = app.openFile(work + "/sweep.wav", &error);
        if (!window) {
            std::fprintf(stderr, "aurovel-screenshots: %s\n", error.c_str());
            return 1;
        }
        window->resize(1000, 600);
        window->setSelectionStart(1.0, 2.5);
        settle(window);
        // Each sheet is saved and then cancelled, with one event pass before the next sheet is
        // asked.
        auto shoot = [&](Sheet* sheet, const char* name) {
            const bool saved = saveShot(sheet, name);
            sheet->cancelSheet();
            QApplication::processEvents();
            return saved;
        };
        auto* goTo = new GoToSheet(window->mainView(), window);
        goTo->ask();
        if (!shoot(goTo, "go-to")) return 1;
        auto* setSelection = new SetSelectionSheet(window->mainView(), window);
        setSelection->ask();
        if (!shoot(setSelection, "set-selection")) return 1;
        // The grid sheet takes the sample rate and the ruler units as values, not the view.
        auto* grid = new EditGridSheet(window->sampleRate(), ApplicationSettings::standard().rulerUnits(), window);
        grid->ask();
        if (!shoot(grid, "edit-grid")) return 1;
        auto* mixPaste = new MixPasteDialog(window);
        mixPaste->ask();
        if (!shoot(mixPaste, "paste-special")) return 1;
        auto* split = new SplitByMarkersSheet(window->sharedDocument(), window);
        split->ask();
        if (!shoot(split, "split-by-markers")) return 1;
        window->document().undoManager().removeAllActions();
        window->close();
        QApplication::processEvents();
    }

    // The Insert menu's dialogs and the piano keyboard, over a window with a range selected.
    // Closing them stores what they show; the values remembered before are put back.
    {
        const char* const insertKeys[] = {"insert.duration", "insert.amplitude", "insert.frequency", "insert.waveShape",
                                          "insert.modulation", "insert.deviation", "insert.carrier"};
        // An absent key is stored as nullopt, so restoring removes it instead of writing a value
        // the store never had.
        std::vector<std::pair<std::string, std::optional<double>>> remembered;
        for (const char* key : insertKeys)
            remembered.emplace_back(key, store.objectExists(key) ? std::optional<double>(store.doubleForKey(key)) : std::nullopt);
        std::string error;
        SoundController* window = app.openFile(work + "/beats.wav", &error);
        if (!window) {
            std::fprintf(stderr, "aurovel-screenshots: %s\n", error.c_str());
            return 1;
        }
        window->resize(1000, 600);
        window->show();
        window->setSelectionStart(0.5, 1.0);
        settle(window);
        const auto& shoot = saveShot;
        // The selection's length, 0.5 s for the 0.5–1.0 selection set above.
        const double length = window->selection().endTime - window->selection().startTime;
        const int units = window->mainView()->rulerUnits();
        auto* silence = new InsertSilenceSheet(window->mainView(), window);
        silence->ask();
        if (!shoot(silence, "insert-silence")) return 1;
        silence->reject();
        auto* noise = new InsertNoiseSheet(window->mainView(), window);
        noise->ask();
        if (!shoot(noise, "insert-noise")) return 1;
        noise->reject();
        auto* fm = new InsertFMDialog(window->sampleRate(), units, length, window);
        fm->ask({});
        if (!shoot(fm, "insert-fm-tone")) return 1;
        fm->reject();
        auto* tone = new InsertToneDialog(window->sampleRate(), units, length, window);
        tone->ask({});
        if (!shoot(tone, "insert-tone")) return 1;
        // The keyboard is made over the tone dialog, and it is rejected before the tone dialog is.
        auto* keyboard = new KeyboardSheet(tone);
        keyboard->ask();
        keyboard->setSelectedKey(61);
        if (!shoot(keyboard, "keyboard")) return 1;
        keyboard->reject();
        tone->reject();
        QApplication::processEvents();
        window->document().undoManager().removeAllActions();
        window->close();
        QApplication::processEvents();
        for (const auto& [key, value] : remembered) {
            if (value) store.setDouble(key, *value);
            else store.removeObjectForKey(key);
        }
    }

    // The question asked of a file that cannot say what its samples are.
    {
        // A dialog on the stack, shown with no window, and freed at the end of its block.
        AssumedFormatDialog dialog("Take 3.sd2");
        dialog.show();
        if (!saveShot(&dialog, "assumed-format")) return 1;
    }
    // The Sound menu's dialogs, the progress sheet and the AIFF-C codec choice,
    // each on (or over) a window of the sweep.
    {
        std::string error;
        SoundController* window = app.openFile(work + "/sweep.wav", &error);
        if (!window) {
            std::fprintf(stderr, "aurovel-screenshots: %s\n", error.c_str());
            return 1;
        }
        settle(window);
        const auto& save = saveShot;

        // Each Sound-menu sheet here is asked and then cancelled, never run.
        auto* rate = new ChangeSampleRateSheet(window->sharedDocument(), window, {});
        rate->setActionName("Sample Rate");
        rate->ask();
        if (!save(rate, "sample-rate")) return 1;
        rate->cancelSheet();

        auto* pitch = new AdjustPitchSheet(window->sharedDocument(), window, {});
        pitch->setActionName("Adjust Pitch");
        pitch->ask();
        if (!save(pitch, "adjust-pitch")) return 1;
        pitch->cancelSheet();

        // The tags sheet, with a document that has some.
        window->document().setMetadata(metadataWithTags(window->document().metadata(),
                                                        {{"title", "Sweep"}, {"artist", "Aurovel"}, {"date", "2024"}}));
        TagsSheet* tags = window->showTagsSheet();
        if (!save(tags, "tags")) return 1;
        tags->cancelSheet();

        {
            // A clock that runs three seconds a reading: the sheet shows with an estimate.
            auto now = std::make_shared<uint64_t>(0);
            // The sheet lives in this block; leaving the block runs its destructor, which
            // dismisses any dialog still up.
            WindowProgressSheet progress(window, [now] { return *now += 3000000; });
            progress.setTitle("Saving file");
            for (double done : {0.1, 0.2, 0.3, 0.4}) progress.setProgressValue(done);
            // dialog() is null if the sheet has not shown itself by now, and that ends the run
            // with status 1.
            if (!progress.dialog() || !save(progress.dialog(), "progress-sheet")) return 1;
            progress.close();
        }

        // Every effect's dialog over the whole sweep. The dialogs are deleted
        // without ending, so the stored settings stay as they were.
        window->selectAll();
        for (const FilterDescription* description : FilterCatalogue::descriptions()) {
            // Effects without an options dialog, and class names the catalogue cannot make, are
            // skipped.
            if (!description->hasOptionsDialog()) continue;
            std::shared_ptr<Filter> filter(FilterCatalogue::createFilter(description->className));
            if (!filter) continue;
            // The source reads the document through the whole-document selection made by selectAll
            // above.
            filter->setSource(std::make_shared<DocumentSource>(window->sharedDocument(), window->selection()));
            auto* dialog = new EffectDialog(filter, window);
            dialog->prepare();
            dialog->show();
            const std::string name = "effect-" + description->className;
            const bool saved = save(dialog, name.c_str());
            // Deleted before the result is checked, so a failed save leaves no dialog behind.
            delete dialog;
            if (!saved) return 1;
        }

        // Skipped when no controller can be made for that format.
        if (auto controller = EncodingController::initWithDataFormat(kAudioFormatAppleIMA4)) {
            EncodingDialog dialog(*controller, window);
            dialog.show();
            if (!save(&dialog, "aifc-encoding")) return 1;
            dialog.reject();
        }
        for (const auto& [type, name] : {std::pair{"MP3 Audio", "encoder-options-mp3"}, std::pair{"FLAC Audio", "encoder-options-flac"}}) {
            EncoderOptionsSheet sheet(*window->sharedDocument(), type, window);
            sheet.show();
            if (!save(&sheet, name)) return 1;
            sheet.reject();
        }

        // The sweep's spectrum: level falling with frequency.
        window->setSelectionStart(0.0, 0.0);
        SpectrumWindow* spectrum = window->showSpectrum();
        spectrum->resize(760, 380);
        if (!save(spectrum, "spectrum")) return 1;
        spectrum->close();
        // The sweep's loudness: integrated, range and true peak.
        LoudnessWindow* loudness = window->showLoudness();
        if (!save(loudness, "loudness")) return 1;
        loudness->close();
        window->close();
        QApplication::processEvents();
    }
    // The chart pieces of the effect dialogs, each on a plain window.
    {
        auto shoot = [&](QWidget* widget, const char* name) {
            // Each chart gets the same 520 × 300 size, on its own top-level window.
            widget->resize(520, 300);
            widget->show();
            return saveShot(widget, name);
        };
        LowPassFilter lowPass;
        lowPass.setFrequency(4000.0);
        lowPass.setSteepness(63.0);
        FirResponseChart response(lowPass);
        if (!shoot(&response, "chart-lowpass-response")) return 1;
        GraphicEqualizer eq;
        eq.setDataPoints({20.0, 0.0, 120.0, 6.0, 1000.0, -12.0, 6000.0, 3.0, 25000.0, 0.0});
        GraphicEqualizerCurve curve(eq);
        if (!shoot(&curve, "chart-graphic-equalizer")) return 1;
        FadeSpecial fade;
        fade.setDataPoints({0.0, 0.0, 0.2, 0.9, 0.7, 0.6, 1.0, 0.0});
        FadeSpecialCurve envelope(fade);
        if (!shoot(&envelope, "chart-fade-special")) return 1;
    }
    // The shared panels: the markers of a window of the sweep, and the preferences.
    {
        std::string error;
        SoundController* window = app.openFile(work + "/sweep.wav", &error);
        if (!window) {
            std::fprintf(stderr, "aurovel-screenshots: %s\n", error.c_str());
            return 1;
        }
        const std::pair<const char*, double> markers[] = {{"Intro", 0.5}, {"Verse", 1.25}, {"Chorus", 2.0}, {"Outro", 3.5}};
        for (const auto& [name, seconds] : markers)
            window->document().addMarker(
                std::make_shared<AudioMarker>(0, static_cast<int64_t>(seconds * window->sampleRate()), name));
        settle(window);
        const auto& save = saveShot;
        MarkersWindow* panel = MarkersWindow::markersWindow();
        panel->setMainWindow(window);
        panel->showPanel();
        panel->updateIfNeeded();
        panel->table()->selectRow(1);
        if (!save(panel, "markers-window")) return 1;
        panel->hide();

        PreferencesWindow* preferences = PreferencesWindow::preferencesWindow();
        preferences->showPanel();
        if (!save(preferences, "preferences")) return 1;
        preferences->hide();
        window->document().undoManager().removeAllActions();
        window->close();
        QApplication::processEvents();
    }
    // The input levels panel with a level showing (over its own silent devices,
    // its meter fed two cycles by hand), and the automated-recording sheet.
    {
        const auto& save = saveShot;
        AudioHardware hardware(NullAudioBackend::withStandardDevices());
        {
            InputLevelsWindow levels(hardware, [] { return 0.0; });
            levels.resize(460, levels.sizeHint().height());
            levels.showWindow();
            auto feed = [&](float left, float right) {
                // Builds 512 interleaved stereo frames of a sine with a 64-sample period, which is
                // eight full cycles, scaled by the left and right levels.
                std::vector<float> samples(2 * 512);
                for (size_t i = 0; i < 512; ++i) {
                    const float s = static_cast<float>(std::sin(2.0 * M_PI * static_cast<double>(i) / 64.0));
                    samples[2 * i] = left * s;
                    samples[2 * i + 1] = right * s;
                }
                AudioBufferList list{};
                list.mNumberBuffers = 1;
                // One interleaved buffer of two channels, with its size given in bytes: 1024
                // floats × 4 bytes = 4096.
                list.mBuffers[0] = {2, static_cast<uint32_t>(samples.size() * sizeof(float)), samples.data()};
                levels.monitor()->processInputBuffer(&list);
                levels.update();
            };
            feed(0.7f, 0.45f);   // the holds and clip buttons
            feed(0.3f, 0.2f);    // the bars below them
            if (!save(&levels, "input-levels")) return 1;
            levels.close();
        }
        // A new, empty document is enough for the recording sheet.
        SoundController* window = app.newDocument();
        settle(window);
        auto* autoRecord = new AutoRecordSheet(window->sharedDocument(), window);
        autoRecord->setActionName("Automated Recording");
        autoRecord->ask();
        if (!save(autoRecord, "automated-recording")) return 1;
        autoRecord->cancelSheet();
        window->close();
        QApplication::processEvents();
    }
    return written > 0 ? 0 : 1;
}
