/*
 * Converts between note names, note numbers and equal-tempered frequencies, lays out the drawn
 * piano keyboard, and keeps the keyboard dialog's field texts. KeyboardLayout builds all white
 * keys left to right and then the black keys, and hit-testing relies on that order.
 * KeyboardSheetModel stores every text as typed and recomputes the frequency field through
 * updateFrequency only when the note, tuning note and tuning frequency all parse. ok then reads
 * the frequency field, which may also have been typed directly.
 */
#include "dialogs/KeyboardNotes.h"

#include <algorithm>
#include <cmath>

#include "dialogs/InsertSettings.h"

namespace aurovel {

namespace {
// Indexed by semitone within the octave.
const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Semitone of each white key, by its position within the octave.
const int kWhiteSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
} // namespace

int noteValueFromString(const std::string& text)
{
    if (text.size() < 2) return -1;
    // The value is kept one above the semitone so that a flat on C reaches 0 before the final -1.
    // Example: "A4" gives 9 + 1 + 48 - 1 = 57; "Cb0" gives 0 + 0 - 1 = -1, refused.
    static const int letterSemitone[7] = {9, 11, 0, 2, 4, 5, 7};   // a .. g
    const char first = text[0];
    const char letter = first >= 'A' && first <= 'Z' ? static_cast<char>(first - 'A' + 'a') : first;
    if (letter < 'a' || letter > 'g') return -1;
    int value = letterSemitone[letter - 'a'] + 1;
    size_t position = 1;
    if (text[position] == '#') {
        ++value;
        ++position;
    } else if (text[position] == 'b') {
        --value;
        ++position;
    }
    if (position >= text.size()) return -1;
    const char octaveChar = text[position];
    // Only one character is read as the octave; anything after it is ignored, so "A45" reads as
    // A4.
    const int octave = octaveChar >= '0' && octaveChar <= '9' ? octaveChar - '0' : 4;
    const int note = value + 12 * octave - 1;
    return note >= 0 ? note : -1;
}

std::string nameOfNote(int note)
{
    if (note < 0) return {};
    // Example: 57 gives "A4", 49 gives "C#4".
    return std::string(kNoteNames[note % 12]) + std::to_string(note / 12);
}

double frequencyFromNote(int note, int tuningNote, double tuningFrequency)
{
    if (note < 0 || tuningNote < 0 || !std::isfinite(tuningFrequency) || tuningFrequency <= 0.0) return -1.0;
    // Example: note 60 against note 57 at 440 Hz gives 440 x 2^(3/12), about 523.25 Hz.
    return tuningFrequency * std::pow(2.0, (note - tuningNote) / 12.0);
}

bool isBlackKey(int note)
{
    // The double modulo keeps the semitone in 0 to 11 for negative notes too.
    const int s = ((note % 12) + 12) % 12;
    return s == 1 || s == 3 || s == 6 || s == 8 || s == 10;
}

KeyboardLayout::KeyboardLayout(double width, double height, double keyWidth)
    : mWidth(width), mHeight(height), mKeyWidth(keyWidth > 0.0 && std::isfinite(keyWidth) ? keyWidth : 8.0)
{
    // Example: width 201 with 8-unit keys gives floor(200 / 8) = 25 white keys and a left edge of
    // 100.5 - 100 = 0.5. A non-finite or too small width gives no keys.
    const double count = std::isfinite(width) ? std::floor((width - 1.0) / mKeyWidth) : 0.0;
    mWhiteKeys = count > 0.0 ? static_cast<int>(std::min(count, 75.0)) : 0;   // C1 .. B9 at most
    mLeft = width / 2.0 - mWhiteKeys * mKeyWidth / 2.0;
    std::vector<Key> black;
    int note = kFirstNote;
    for (int i = 0; i < mWhiteKeys; ++i) {
        const double x = mLeft + i * mKeyWidth;
        // Each white key extends half a unit past each side, so neighbours share their border
        // line.
        mKeys.push_back({note, x - 0.5, 0.0, mKeyWidth + 1.0, height, false});
        const int semitone = note % 12;
        // A black key goes before every white key except a C, an F and the first drawn key, one
        // semitone below that white key.
        if (i > 0 && semitone != 0 && semitone != 5)
            black.push_back({note - 1, x - 0.67 * mKeyWidth / 2.0 + 0.5, 0.0, 0.6 * mKeyWidth, 2.0 * height / 3.0, true});
        // E to F and B to C are semitone steps; every other white step is a tone.
        note += (semitone == 4 || semitone == 11) ? 1 : 2;
    }
    // Appending the black keys last puts them on top when drawn in order and first in
    // noteAtPoint's reverse scan.
    mKeys.insert(mKeys.end(), black.begin(), black.end());
}

int KeyboardLayout::noteAtPoint(double x, double y) const
{
    // The negated tests also reject NaN coordinates.
    if (!(y >= 0.0 && y <= mHeight) || !(x >= mLeft - 0.5 && x <= mLeft + mWhiteKeys * mKeyWidth + 0.5)) return -1;
    // Black keys lie on top of the white ones.
    for (auto key = mKeys.rbegin(); key != mKeys.rend() && key->black; ++key) {
        if (x >= key->x && x < key->x + key->width && y < key->y + key->height) return key->note;
    }
    const double j = std::floor((x - mLeft) / mKeyWidth);
    const int index = static_cast<int>(std::clamp(j, 0.0, static_cast<double>(mWhiteKeys - 1)));
    // The octave is index / 7 + 1 because the first key is C1. Example: index 9 gives 4 + 2 x 12 =
    // 28, E2. The clamp puts the half-unit margins into the outermost keys.
    return kWhiteSemitones[index % 7] + (index / 7 + 1) * 12;
}

double KeyboardLayout::widthForWhiteKeys(int whiteKeys, double keyWidth)
{
    // The extra unit matches the constructor's (width - 1), so this width holds exactly
    // `whiteKeys` keys.
    return whiteKeys * keyWidth + 1.0;
}

KeyboardSheetModel::KeyboardSheetModel()
{
    // The defaults A4, A4 and 440 give the frequency text "440" and set the key to 57.
    updateFrequency();
}

void KeyboardSheetModel::setSelectedKey(int note)
{
    if (note < 0) return;
    mNoteText = nameOfNote(note);
    updateFrequency();
}

bool KeyboardSheetModel::setNoteText(const std::string& text)
{
    // The text is kept even when it names no note, so the field shows what was typed.
    mNoteText = text;
    if (noteValueFromString(text) < 0) return false;
    return updateFrequency();
}

bool KeyboardSheetModel::setTuningNoteText(const std::string& text)
{
    mTuningNoteText = text;
    if (noteValueFromString(text) < 0) return false;
    return updateFrequency();
}

bool KeyboardSheetModel::setTuningFrequencyText(const std::string& text)
{
    mTuningFrequencyText = text;
    const auto f = parseFieldNumber(text);
    // A tuning text that is not a number, or not above 0, is kept but changes nothing else.
    if (!f || *f <= 0.0) return false;
    return updateFrequency();
}

bool KeyboardSheetModel::updateFrequency()
{
    const int note = noteValueFromString(mNoteText);
    const auto tuning = parseFieldNumber(mTuningFrequencyText);
    if (note < 0) return false;
    // The highlighted key follows a valid note even when the tuning is bad and the frequency stays
    // unchanged.
    mSelectedKey = note;
    if (!tuning) return false;
    const double f = frequencyFromNote(note, noteValueFromString(mTuningNoteText), *tuning);
    // An invalid tuning note makes frequencyFromNote return -1, which this test refuses, as it
    // refuses NaN and an infinite result.
    if (!(f > 0.0) || !std::isfinite(f)) return false;
    mFrequencyText = fieldNumberText(f);
    return true;
}

bool KeyboardSheetModel::ok()
{
    const auto f = parseFieldNumber(mFrequencyText);
    // A refused OK leaves the previous result in place.
    if (!f || *f <= 0.0) return false;
    mFrequency = *f;
    return true;
}

} // namespace aurovel
