/*
 * Tests DocumentCommands: the edit, clipboard, marker, track and menu-state commands. They run
 * against a ten-frame stereo document built in memory, and two tests check the frame rounding of
 * framesBetween and frameForTime. Every command reads and writes the selection through a
 * SelectionHost; Host keeps it in a plain field, so a test can set it directly and read what a
 * command left. Results are checked in the document's samples, markers and undo manager, and undo
 * and redo are run to see both audio and selection come back. The clipboard is one shared object,
 * so the fixture and the loops empty it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "DocumentBuilder.h"
#include "commands/DocumentCommands.h"
#include "values/AudioMarker.h"
#include "document/ClipboardClip.h"
#include "values/FrameRange.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// The selection as a window's main view keeps it.
struct Host : SelectionHost {
    // This must be set before selectAll runs, since selectAll reads the document's length and
    // track count through it.
    SoundDocument* document = nullptr;
    SoundSelection current;
    SoundSelection selection() const override { return current; }
    void setSelection(const SoundSelection& selection) override { current = selection; }
    void setSelectionTimes(double start, double end) override
    {
        current.startTime = start;
        current.endTime = end;
    }
    void selectAll() override
    {
        // Selects from 0 to the whole length, over every track starting at track 0.
        current = {0.0, document->totalTime(), 0, static_cast<int32_t>(document->countOfTracks())};
    }
};

// Returns count values rising by 1 from first, e.g. ramp(100, 3) is 100, 101, 102, so any sample
// shows its original frame and track.
Samples ramp(float first, int count)
{
    Samples s;
    for (int i = 0; i < count; ++i) s.push_back(first + static_cast<float>(i));
    return s;
}

// A 10-frame stereo document at 10 Hz (a frame is 0.1 s): track 0 holds 0..9,
// track 1 holds 100..109.
struct Fixture : ::testing::Test {
    std::shared_ptr<SoundDocument> document = documentWithTracks({ramp(0, 10), ramp(100, 10)}, 10.0);
    Host host;
    // commands is given both document and host, so it is declared after them: members are built in
    // declaration order.
    DocumentCommands commands{*document, host};
    Fixture()
    {
        host.document = document.get();
        // The clipboard is shared by all tests; emptying it keeps one test's copy from enabling
        // another's paste.
        AudioClipboard::clipboard().setContents(nullptr);
    }
    void select(double start, double end, int32_t first = 0, int32_t count = 2) { host.current = {start, end, first, count}; }
    void addMarkers(std::initializer_list<int64_t> positions)
    {
        // Each marker is named "m" plus its frame, e.g. m5 at frame 5.
        for (int64_t p : positions) document->addMarker(std::make_shared<AudioMarker>(0, p, "m" + std::to_string(p)));
        // Adding markers is itself undoable; clearing the actions lets tests count and name only
        // the steps they make.
        document->undoManager().removeAllActions();
    }
    std::vector<int64_t> markerPositions() const
    {
        std::vector<int64_t> positions;
        for (const auto& marker : document->orderedMarkers()) positions.push_back(marker->position());
        return positions;
    }
};

} // namespace

TEST(FrameRange, OneRoundingRuleForEveryTime)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double start, end, rate;
        int64_t total, first, last;
    } cases[] = {
        {0.0, 1.0, 44100.0, 100000, 0, 44100},
        {0.25, 0.75, 10.0, 100, 3, 8},          // halves round away from zero: 2.5 -> 3, 7.5 -> 8
        {0.24, 0.76, 10.0, 100, 2, 8},          // 2.4 -> 2, 7.6 -> 8 (truncation would give 7)
        {-1.0, 0.5, 10.0, 100, 0, 5},           // before the start is frame 0
        {2.0, 50.0, 10.0, 100, 20, 100},        // past the end is held at the end
        {0.7, 0.3, 10.0, 100, 7, 7},            // an end before the start is an empty range
        {nan, nan, 10.0, 100, 0, 0},
        {1e300, 1e300, 1e10, 100, 100, 100},    // huge times are held, never overflow
        {0.1, 0.2, 44100.0, 0, 0, 0},           // an empty document
    };
    for (const auto& c : cases) {
        const FrameRange r = framesBetween(c.start, c.end, c.rate, c.total);
        EXPECT_EQ(r.start, c.first) << c.start << " .. " << c.end;
        EXPECT_EQ(r.end, c.last) << c.start << " .. " << c.end;
    }
    // A huge time is held at 2^62 frames rather than overflowing int64_t.
    EXPECT_EQ(frameForTime(1e300, 1.0), int64_t{1} << 62);
    // 1.5 frames rounds to 2, since halves go away from zero.
    EXPECT_EQ(frameForTime(0.5 / 44100.0 * 3, 44100.0), 2);   // 1.5 frames
}

TEST(DocumentCommandsNames, MenuTitlesBecomeUndoNames)
{
    const struct {
        const char* title;
        const char* name;
    } names[] = {{"Amplify...", "Amplify"}, {"...", "..."}, {"Cut", "Cut"}, {"a...", "a"}, {"", ""}};
    // A trailing "..." is dropped, but a title made only of dots stays as it is, and an empty
    // title stays empty.
    for (const auto& n : names) EXPECT_EQ(DocumentCommands::undoName(n.title), n.name) << n.title;
}

TEST_F(Fixture, DeleteRemovesTheRangeOfTheSelectedTrackAndUndoPutsBackAudioAndSelection)
{
    // Frames 2 to 4 of track 1 only: 0.2 s and 0.5 s at 10 Hz are frames 2 and 5, end excluded, so
    // track 1 drops to 7 frames while track 0 keeps 10.
    select(0.2, 0.5, 1, 1);
    commands.deleteSelection("Delete");
    EXPECT_EQ(trackSamples(*document, 0), ramp(0, 10)) << "the other track is untouched";
    EXPECT_EQ(document->tracks()->at(1)->length(), 7);
    EXPECT_EQ(host.current.startTime, 0.2);
    EXPECT_EQ(host.current.endTime, 0.2) << "a cursor where the range began";
    EXPECT_EQ(document->undoManager().undoActionName(), "Delete");
    EXPECT_EQ(commands.undoMenuTitle(), "Undo Delete");

    // One undo puts back the three samples and the range that was selected before the delete.
    commands.undo();
    EXPECT_EQ(trackSamples(*document, 1), ramp(100, 10));
    EXPECT_EQ(host.current.startTime, 0.2);
    EXPECT_EQ(host.current.endTime, 0.5);
    EXPECT_EQ(commands.redoMenuTitle(), "Redo Delete");
}

TEST_F(Fixture, ClearSilencesARangeAndKeepsItsLengthAndSelection)
{
    select(0.3, 0.3);
    commands.clear("Clear");
    EXPECT_FALSE(document->undoManager().canUndo()) << "a cursor clears nothing";

    // Frames 3 to 5 of both tracks become 0, and the sound keeps its 10 frames.
    select(0.3, 0.6);
    commands.clear("Clear");
    Samples expected = ramp(0, 10);
    for (int i = 3; i < 6; ++i) expected[static_cast<size_t>(i)] = 0.0f;
    EXPECT_EQ(trackSamples(*document, 0), expected);
    EXPECT_EQ(document->numFrames(), 10);
    EXPECT_EQ(host.current.endTime, 0.6);
    EXPECT_EQ(document->undoManager().undoActionName(), "Clear");
}

TEST_F(Fixture, CopyTakesMarkersOnBothEdgesAndPasteSelectsExactlyWhatItInserted)
{
    // Marker 2 sits on the range's first frame and marker 5 on its end; marker 6 lies past it.
    addMarkers({2, 5, 6});
    select(0.2, 0.5, 0, 1);
    commands.copy();
    auto contents = AudioClipboard::clipboard().contents();
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->numTracks(), 1);
    std::vector<int64_t> copied;
    for (const auto& m : contents->markersAtSampleRate(10.0)) copied.push_back(m->position());
    EXPECT_EQ(copied, (std::vector<int64_t>{0, 3})) << "both edges included, moved to the range start";

    // Paste over frames 7..9 of track 1: three frames become the copied three.
    select(0.7, 0.9, 1, 2);
    // 0.7 to 0.9 s is frames 7 and 8. The three copied samples 2, 3, 4 replace them, so track 1
    // grows to 11 frames with 109 moved to frame 10.
    ASSERT_TRUE(commands.paste("Paste"));
    EXPECT_EQ(trackSamples(*document, 1), (Samples{100, 101, 102, 103, 104, 105, 106, 2, 3, 4, 109}));
    EXPECT_EQ(host.current.numTracks, 1) << "as many tracks as the clipboard holds";
    EXPECT_DOUBLE_EQ(host.current.endTime - host.current.startTime, 0.3);
    // Markers 2, 5 and 6 lie before the paste and stay; the copied ones at 0 and 3 land at 7 and
    // 10.
    EXPECT_EQ(markerPositions(), (std::vector<int64_t>{2, 5, 6, 7, 10}));
    EXPECT_EQ(document->undoManager().undoActionName(), "Paste");

    commands.undo();
    EXPECT_EQ(trackSamples(*document, 1), ramp(100, 10));
    EXPECT_EQ(markerPositions(), (std::vector<int64_t>{2, 5, 6}));
}

TEST_F(Fixture, CutIsCopyAndDeleteInOneStep)
{
    // Frames 0 to 3 of both tracks go to the clipboard and out of the sound.
    select(0.0, 0.4);
    commands.cut("Cut");
    EXPECT_EQ(trackSamples(*document, 0), ramp(4, 6));
    EXPECT_TRUE(AudioClipboard::clipboard().hasContent());
    commands.undo();
    EXPECT_EQ(trackSamples(*document, 0), ramp(0, 10));
    // After one undo nothing is left to undo, so the cut was recorded as a single step.
    EXPECT_FALSE(document->undoManager().canUndo());
}

TEST_F(Fixture, CropKeepsTheSelectedTracksRangeAndMarkersInOneStep)
{
    addMarkers({1, 3, 6, 8});
    // Frames 3 to 6 of track 1 are kept and track 0 is dropped. Markers 3 and 6, the ones inside
    // the range, move back by 3 to 0 and 3.
    select(0.3, 0.7, 1, 1);
    commands.crop("Crop");
    EXPECT_EQ(document->countOfTracks(), 1u);
    EXPECT_EQ(trackSamples(*document, 0), ramp(103, 4));
    EXPECT_EQ(markerPositions(), (std::vector<int64_t>{0, 3}));
    EXPECT_EQ(host.current.endTime, document->totalTime()) << "everything is selected after a crop";
    commands.undo();
    EXPECT_EQ(document->countOfTracks(), 2u);
    EXPECT_EQ(trackSamples(*document, 0), ramp(0, 10));
    EXPECT_EQ(markerPositions(), (std::vector<int64_t>{1, 3, 6, 8}));
}

TEST_F(Fixture, InsertMarkerAtACursorOrAroundARange)
{
    addMarkers({9});
    // 0.24 s is frame 2.4, rounded to 2, for a single marker. 0.3 to 0.66 s is frames 3 and 7 (6.6
    // rounds up), which get a Start and an End marker.
    select(0.24, 0.24);
    commands.insertMarker();
    select(0.3, 0.66);
    commands.insertMarker();
    std::vector<std::string> names;
    for (const auto& marker : document->orderedMarkers()) names.push_back(marker->name().value_or("") + "@" + std::to_string(marker->position()));
    EXPECT_EQ(names, (std::vector<std::string>{"Marker 2@2", "Start@3", "End@7", "m9@9"}));
}

TEST_F(Fixture, TracksComeAndGo)
{
    commands.insertTrack("Insert Track");
    EXPECT_EQ(document->countOfTracks(), 3u);
    commands.removeTrack("Remove Track");
    commands.removeTrack("Remove Track");
    EXPECT_EQ(document->countOfTracks(), 1u);
    commands.removeTrack("Remove Track");
    EXPECT_EQ(document->countOfTracks(), 1u) << "the last track stays";
    // One undo brings back only the track the second removal took, so the refused third removal
    // recorded no step.
    commands.undo();
    EXPECT_EQ(document->countOfTracks(), 2u);
}

TEST_F(Fixture, MenuValidation)
{
    struct Case {
        const char* action;
        double tag;
        bool enabled, checked;
    };
    // Runs validate for each item and checks both its enabled and its checked state, labelled with
    // the situation.
    auto check = [&](const char* when, std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            const MenuItemState state = commands.validate(c.action, c.tag);
            EXPECT_EQ(state.enabled, c.enabled) << when << ": " << c.action;
            EXPECT_EQ(state.checked, c.checked) << when << ": " << c.action;
        }
    };
    select(0.2, 0.2);
    // A takeSample… item is checked when its tag equals the document's value, here 16 bits and 10
    // Hz. removeTrack and mixdownToMono are enabled here, with two tracks; items that edit a range
    // are disabled for a cursor.
    check("a cursor, empty clipboard, two tracks, no markers",
          {{"cut", 0, false, false}, {"copy", 0, false, false}, {"delete", 0, false, false}, {"clear", 0, false, false},
           {"paste", 0, false, false}, {"pasteSpecial", 0, false, false}, {"undo", 0, false, false},
           {"removeTrack", 0, true, false}, {"mixdownToMono", 0, true, false}, {"deleteAllMarkers", 0, false, false},
           {"selectAll", 0, true, false}, {"play", 0, true, false}, {"stop", 0, false, false},
           {"takeSampleSizeValueFrom", 16, true, true}, {"takeSampleSizeValueFrom", 24, true, false},
           {"takeSampleRateValueFrom", 10, true, true}, {"takeSampleRateValueFrom", 44100, true, false},
           // Items told apart by a suffix validate as their command.
           {"takeSampleRateValueFrom:10", 10, true, true}, {"takeSampleSizeValueFrom:24", 24, true, false},
           {"loop", 0, true, false}, {"insertSilence", 0, true, false}});

    // A range, a copy that fills the clipboard, Start and End markers, and one track removed make
    // the second situation.
    select(0.2, 0.4);
    commands.copy();
    commands.insertMarker();
    commands.removeTrack("Remove Track");
    check("a range, a full clipboard, one track, markers",
          {{"cut", 0, true, false}, {"clear", 0, true, false}, {"paste", 0, true, false}, {"undo", 0, true, false},
           {"removeTrack", 0, false, false}, {"mixdownToMono", 0, false, false}, {"deleteAllMarkers", 0, true, false}});
}

// "start .. end on tracks first +count" for readable expectations.
std::string describe(const SoundSelection& s)
{
    // std::to_string writes six decimals, so times that differ only below that compare equal, and
    // a failure prints readable times.
    return std::to_string(s.startTime) + " .. " + std::to_string(s.endTime) + " on " + std::to_string(s.firstTrack) +
           " +" + std::to_string(s.numTracks);
}

TEST(DocumentCommandsSelection, UndoAndRedoPutBackTheSelectionEachEditChanged)
{
    // Pasting the two copied frames over 0.2 to 0.6 s shortens the sound from 10 to 8 frames; at a
    // cursor the paste lengthens it.
    const struct {
        const char* edit;
        SoundSelection before;
    } cases[] = {
        {"paste", {0.2, 0.6, 0, 2}},   // the paste is shorter than the range it replaces
        {"paste", {0.3, 0.3, 1, 1}},   // a cursor: the paste lengthens the sound
        {"crop", {0.3, 0.7, 1, 1}},
        {"delete", {0.2, 0.5, 0, 2}},
        {"select", {0.2, 0.5, 0, 2}},
    };
    for (const auto& c : cases) {
        auto document = documentWithTracks({ramp(0, 10), ramp(100, 10)}, 10.0);
        Host host;
        host.document = document.get();
        DocumentCommands edits(*document, host);
        host.current = {0.0, 0.2, 0, 2};
        // Each case first copies frames 0 and 1 of both tracks, so every paste inserts two frames.
        edits.copy();
        host.current = c.before;
        const std::string edit = c.edit;
        // The select case uses setUndoableSelection, a selection change recorded as an undo step
        // of its own.
        if (edit == "paste") ASSERT_TRUE(edits.paste("Paste"));
        else if (edit == "crop") edits.crop("Crop");
        else if (edit == "delete") edits.deleteSelection("Delete");
        else edits.setUndoableSelection({0.1, 0.9, 1, 1});
        const SoundSelection after = host.current;
        const int64_t frames = document->numFrames();
        // Each edit must change the selection, or the undo checks below would pass without undoing
        // anything.
        ASSERT_NE(describe(after), describe(c.before)) << edit;

        edits.undo();
        EXPECT_EQ(describe(host.current), describe(c.before)) << edit << ": undo gives back the selection from before";
        // Undo also restores the original 10 frames, and redo restores the frame count the edit
        // left.
        EXPECT_EQ(document->numFrames(), 10) << edit;
        edits.redo();
        EXPECT_EQ(describe(host.current), describe(after)) << edit << ": redo gives back the selection the edit made";
        EXPECT_EQ(document->numFrames(), frames) << edit;
        edits.undo();
        EXPECT_EQ(describe(host.current), describe(c.before)) << edit << ", undone again";
        AudioClipboard::clipboard().setContents(nullptr);
    }
}

TEST_F(Fixture, MovingAndRenamingAMarkerAreOneUndoStepEach)
{
    addMarkers({2, 6});
    const auto marker = document->markers()->at(0);
    // endMarkerDrag gets the position the drag began at. It records one step when the marker ended
    // elsewhere and none when it came back; renaming to the name it already has also records
    // nothing.
    const struct {
        const char* what;
        std::function<void()> edit;
        const char* undoName;   // "" for no step
        int64_t position;
        const char* name;
    } steps[] = {
        // A drag moves the marker in place, then names one step for the whole move.
        {"drag", [&] { marker->setPosition(4); marker->setPosition(5); commands.endMarkerDrag(marker, 2); },
         "Move Marker", 5, "m2"},
        {"drag back to where it started", [&] { marker->setPosition(7); marker->setPosition(5); commands.endMarkerDrag(marker, 5); },
         "", 5, "m2"},
        {"rename", [&] { commands.setNameOfMarker(marker, "Verse"); }, "Rename Marker", 5, "Verse"},
        {"the same name", [&] { commands.setNameOfMarker(marker, "Verse"); }, "", 5, "Verse"},
    };
    for (const auto& step : steps) {
        const size_t before = document->undoManager().undoCount();
        step.edit();
        EXPECT_EQ(marker->position(), step.position) << step.what;
        EXPECT_EQ(marker->nameOrEmpty(), step.name) << step.what;
        // An empty undoName means the step must not add an undo action.
        if (*step.undoName) {
            EXPECT_EQ(document->undoManager().undoCount(), before + 1) << step.what;
            EXPECT_EQ(document->undoManager().undoActionName(), step.undoName) << step.what;
        } else {
            EXPECT_EQ(document->undoManager().undoCount(), before) << step.what;
        }
    }
    // The first undo reverts the rename and the second the move, back to 2; redo replays them in
    // the same order.
    commands.undo();
    EXPECT_EQ(marker->nameOrEmpty(), "m2");
    commands.undo();
    EXPECT_EQ(marker->position(), 2);
    EXPECT_EQ(commands.redoMenuTitle(), "Redo Move Marker");
    commands.redo();
    EXPECT_EQ(marker->position(), 5);
    commands.redo();
    EXPECT_EQ(marker->nameOrEmpty(), "Verse");
    EXPECT_EQ(markerPositions(), (std::vector<int64_t>{5, 6}));
}

TEST_F(Fixture, PasteLeavesOutClipboardTracksThatDoNotFitAndSaysSo)
{
    // Clipboard track t holds two samples of -1 - t, pasted at a cursor at frame 0 of firstTrack.
    // Tracks past the document's second are left out, and a notice is given only when any are.
    const struct {
        int32_t clipboardTracks, firstTrack, pasted;
        bool notice;
    } cases[] = {
        {2, 0, 2, false},   // both fit
        {2, 1, 1, true},    // from the last track only one fits
        {3, 0, 2, true},    // three onto a stereo sound
        {1, 1, 1, false},
    };
    for (const auto& c : cases) {
        auto document = documentWithTracks({ramp(0, 10), ramp(100, 10)}, 10.0);
        Host host;
        host.document = document.get();
        DocumentCommands commands(*document, host);
        auto clip = ClipboardClip::clipWithSampleRate(10.0);
        for (int32_t t = 0; t < c.clipboardTracks; ++t) {
            auto data = std::make_shared<MutableDataAudioClip>();
            data->appendData(Samples{-1.0f - static_cast<float>(t), -1.0f - static_cast<float>(t)});
            clip->addTrackWithClips(ClipList{data});
        }
        AudioClipboard::clipboard().setContents(clip);
        host.current = {0.0, 0.0, c.firstTrack, 1};
        std::string error, notice;
        ASSERT_TRUE(commands.paste("Paste", nullptr, &error, &notice)) << error;
        EXPECT_EQ(document->countOfTracks(), 2u) << "no track is added";
        EXPECT_EQ(host.current.numTracks, c.pasted);
        for (int32_t i = 0; i < c.pasted; ++i)
            EXPECT_EQ(trackSamples(*document, c.firstTrack + i)[0], -1.0f - static_cast<float>(i));
        EXPECT_EQ(!notice.empty(), c.notice) << notice;
        if (c.notice) {
            // The notice is the one tracksLeftOutNotice builds, e.g. "Only 2 of the 3 tracks" for
            // three onto a stereo sound.
            EXPECT_EQ(notice, DocumentCommands::tracksLeftOutNotice(c.pasted, c.clipboardTracks));
            EXPECT_NE(notice.find("Only " + std::to_string(c.pasted) + " of the " +
                                  std::to_string(c.clipboardTracks) + " tracks"), std::string::npos);
        }
        EXPECT_EQ(document->undoManager().undoActionName(), "Paste");
        // Undo through the undo manager itself gives back both tracks unchanged.
        document->undoManager().undo();
        EXPECT_EQ(trackSamples(*document, 0), ramp(0, 10));
        EXPECT_EQ(trackSamples(*document, 1), ramp(100, 10));
    }
    // Leaves the shared clipboard empty for later tests.
    AudioClipboard::clipboard().setContents(nullptr);
}
