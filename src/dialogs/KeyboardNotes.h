#pragma once
// Notes of the piano keyboard dialog. A note number counts semitones from C of
// octave 0: 12 x octave + semitone (C 0, C# 1, ... B 11), so A4 is 57 and C4 48.
#include <string>
#include <vector>

namespace aurovel {

// A note typed as a name: a letter a-g (either case), an optional '#' or a
// lower-case 'b' (flat), and one octave digit; a character other than a digit
// where the octave stands means octave 4 ("C#x" is C#4; "BB" is B4, an upper-case
// B being no flat). Texts shorter than two characters, texts that end before the
// octave position ("C#") and texts that do not start with a note letter name no
// note: -1. So does a flat below C0 ("Cb0").
int noteValueFromString(const std::string& text);

// "C4", "A#3": always sharps; empty for a negative note.
std::string nameOfNote(int note);

// The frequency of `note` against a reference note sounding at `tuningFrequency`
// Hz, in equal temperament: f x 2^((note - reference) / 12). -1 when either note
// is negative or the reference frequency is not finite and above 0.
double frequencyFromNote(int note, int tuningNote, double tuningFrequency);

bool isBlackKey(int note);

// The drawn keyboard, in the widget's coordinates (y grows downwards). The white
// keys (from C1, note 12) fill as much of the width as whole keys of `keyWidth`
// allow, centred; black keys take the upper two thirds of the height.
class KeyboardLayout {
public:
    static constexpr int kFirstNote = 12;

    struct Key {
        int note;
        double x, y, width, height;
        bool black;
    };

    KeyboardLayout(double width, double height, double keyWidth = 8.0);

    int whiteKeyCount() const { return mWhiteKeys; }
    double left() const { return mLeft; }
    // White keys first (left to right), then black keys, as they are drawn.
    const std::vector<Key>& keys() const { return mKeys; }
    // The key drawn under (x, y): a black key where one is drawn on top, else the
    // white key; -1 outside the keys.
    int noteAtPoint(double x, double y) const;
    // The width that holds `whiteKeys` keys with no margin.
    static double widthForWhiteKeys(int whiteKeys, double keyWidth = 8.0);

private:
    double mWidth, mHeight, mKeyWidth, mLeft;
    int mWhiteKeys;
    std::vector<Key> mKeys;
};

// The keyboard dialog without its widgets: the note, tuning and frequency
// fields as text, the highlighted key, and what OK and Cancel leave.
class KeyboardSheetModel {
public:
    KeyboardSheetModel();

    const std::string& noteText() const { return mNoteText; }
    const std::string& tuningNoteText() const { return mTuningNoteText; }
    const std::string& tuningFrequencyText() const { return mTuningFrequencyText; }
    const std::string& frequencyText() const { return mFrequencyText; }
    int selectedKey() const { return mSelectedKey; }
    // The result: the frequency accepted with OK, -1 after Cancel, 250 before.
    double frequency() const { return mFrequency; }

    // A key picked on the keyboard: the note field names it and the frequency follows.
    void setSelectedKey(int note);
    // Typed texts. A note or tuning that names no note or no frequency above 0
    // leaves the frequency and the highlighted key as they were (false).
    bool setNoteText(const std::string& text);
    bool setTuningNoteText(const std::string& text);
    bool setTuningFrequencyText(const std::string& text);
    void setFrequencyText(const std::string& text) { mFrequencyText = text; }
    // Recomputes the frequency from the note and the tuning, when all are valid.
    bool updateFrequency();

    // OK: true (and frequency() set) when the frequency field holds a finite
    // number above 0; otherwise the dialog stays open.
    bool ok();
    void cancel() { mFrequency = -1.0; }

private:
    std::string mNoteText = "A4";
    std::string mTuningNoteText = "A4";
    std::string mTuningFrequencyText = "440";
    std::string mFrequencyText;
    int mSelectedKey = 60;
    double mFrequency = 250.0;
};

} // namespace aurovel
