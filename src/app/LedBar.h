#pragma once
// The input meter: two horizontal LED-style bars (left channel on top, right
// below) lit green to yellow to red up to the current level, each with a hold
// marker labelled in dB, and a dB ruler between them. Levels are set as linear
// scalars (0 to 1); only the slice of a bar that changed is repainted.
#include <QWidget>
#include <limits>

#include "dialogs/LevelMeter.h"

namespace aurovel {

class LedBar : public QWidget {
public:
    explicit LedBar(QWidget* parent = nullptr);

    void setLeftPeakScalar(float scalar);
    void setRightPeakScalar(float scalar);
    void setLeftPeakHoldScalar(float scalar);
    void setRightPeakHoldScalar(float scalar);
    float leftPeakDecibels() const { return mLeftPeakDecibels; }
    float rightPeakDecibels() const { return mRightPeakDecibels; }
    float leftPeakHoldDecibels() const { return mLeftPeakHold; }
    float rightPeakHoldDecibels() const { return mRightPeakHold; }
    // Gradient bars (the default) or plain grey ones.
    void setUseColor(bool useColor);

    QRectF leftLevelsRect() const;
    QRectF rightLevelsRect() const;
    const LevelMeter& meter() const { return mMeter; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setPeak(float scalar, float& decibels, const QRectF& bar);
    void setHold(float scalar, float& decibels, const QRectF& bar);
    void drawBar(QPainter& painter, const QRectF& rect, float decibels);
    void drawPeakHold(QPainter& painter, const QRectF& rect, float decibels);
    void drawRuler(QPainter& painter, const QRectF& rect);
    void updateAccessibleValue();
    QFont labelFont() const;

    LevelMeter mMeter;
    float mLeftPeakDecibels = -std::numeric_limits<float>::infinity();
    float mRightPeakDecibels = -std::numeric_limits<float>::infinity();
    float mLeftPeakHold = -80.0f;
    float mRightPeakHold = -80.0f;
    bool mUseColor = true;
};

} // namespace aurovel
