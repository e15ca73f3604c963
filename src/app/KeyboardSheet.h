#pragma once
// The piano keyboard: a sheet that turns a note, picked on a drawn keyboard or
// typed as a name ("A4", "Bb3"), into a frequency against a tuning reference.
// The tone dialog opens it to fill its frequency.
#include <QWidget>
#include <functional>

#include "app/Sheets.h"
#include "dialogs/KeyboardNotes.h"

class QLabel;
class QLineEdit;

namespace aurovel {

// The drawn keyboard from C1: a press or a drag picks the key under the
// pointer; with the focus, Left and Right move a semitone, Up and Down an octave.
class KeyboardView : public QWidget {
public:
    static constexpr double kKeyWidth = 8.0;

    explicit KeyboardView(QWidget* parent = nullptr);

    int selectedKey() const { return mSelectedKey; }
    // Highlights `note`; redraws only when it changes.
    void setSelectedKey(int note);
    // The key drawn at `point` (-1 outside the keys).
    int noteAtPoint(const QPointF& point) const;
    KeyboardLayout layout() const;
    // Told of every key the user picks.
    void setPicked(std::function<void(int)> picked) { mPicked = std::move(picked); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void pick(int note);

    int mSelectedKey = 60;
    bool mTracking = false;
    std::function<void(int)> mPicked;
};

class KeyboardSheet : public Sheet {
public:
    explicit KeyboardSheet(QWidget* window);

    KeyboardView* keyboardView() const { return mKeyboard; }
    QLineEdit* noteField() const { return mNote; }
    QLineEdit* tuningNoteField() const { return mTuningNote; }
    QLineEdit* tuningFrequencyField() const { return mTuningFrequency; }
    QLineEdit* frequencyField() const { return mFrequency; }
    const KeyboardSheetModel& model() const { return mModel; }
    // The frequency accepted with OK; -1 after Cancel.
    double frequency() const { return mModel.frequency(); }

    // A key picked on the keyboard.
    void setSelectedKey(int note);

    void okSheet() override;
    void cancelSheet() override;
    // Shows the sheet on its window; `ended` runs with the sheet and the code.
    void ask(std::function<void(KeyboardSheet&, int)> ended = {});

protected:
    void windowDidLoad() override;

private:
    // Shows the model's texts and key (the field being typed in keeps its text).
    void showModel(QLineEdit* typing = nullptr);

    KeyboardSheetModel mModel;
    KeyboardView* mKeyboard;
    QLineEdit* mNote;
    QLineEdit* mTuningNote;
    QLineEdit* mTuningFrequency;
    QLineEdit* mFrequency;
    QLabel* mError;
};

} // namespace aurovel
