#pragma once
// The playing position: a line that moves across the views that show it,
// paging them forward when it runs off their right edge.
#include <functional>
#include <vector>

class QPainter;
class QTimer;

namespace aurovel {

class WaveformView;

class WaveformCue {
public:
    // `cueTime` answers the position being played, in seconds.
    WaveformCue(std::function<double()> cueTime, bool isRecording, bool scrollWaveform);
    ~WaveformCue();
    WaveformCue(const WaveformCue&) = delete;
    WaveformCue& operator=(const WaveformCue&) = delete;

    void addView(WaveformView* view);
    void removeView(WaveformView* view);
    double time() const { return mTime; }
    void updateTime();
    void draw(QPainter& painter, const WaveformView& view) const;
    void stopTimer();   // erases the line and stops moving

private:
    void invalidate() const;

    std::function<double()> mCueTime;
    std::vector<WaveformView*> mViews;
    bool mIsRecording;
    bool mScrollWaveform;
    bool mIsClosing = false;
    double mTime = 0.0;
    QTimer* mTimer;
};

} // namespace aurovel
