/*
 * Paints a fixed 34-pixel column beside a waveform, split into equal bands, one per track. Each
 * band shows its track name centred. When the band's waveform part is tall enough, dB guide labels
 * appear at a quarter and three quarters of that part, and a scale label appears at the bottom.
 * The setters store a value and schedule a repaint; RulerScale supplies the names, label texts and
 * name size.
 */
#include "app/VerticalRuler.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "view/RulerScale.h"

namespace aurovel {

VerticalRuler::VerticalRuler(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(34);
}

void VerticalRuler::setNumTracks(int count)
{
    // At least one track is kept, so the band height never divides by zero.
    mNumTracks = std::max(1, count);
    update();
}

void VerticalRuler::setChannelMask(uint32_t mask)
{
    mChannelMask = mask;
    update();
}

std::vector<std::string> VerticalRuler::trackNames() const
{
    return RulerScale::trackNames(mNumTracks, mChannelMask);
}

void VerticalRuler::setAmplification(double amplification)
{
    mAmplification = amplification;
    update();
}

void VerticalRuler::setWaveformPart(double part)
{
    part = std::clamp(part, 0.0, 1.0);
    // The repaint is skipped when the clamped value is unchanged.
    if (part == mWaveformPart) return;
    mWaveformPart = part;
    update();
}

void VerticalRuler::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    // For example, a height of 300 with 2 tracks gives bands of 150.
    const double h = static_cast<double>(height()) / mNumTracks;
    const auto names = trackNames();
    QFont small = font();
    small.setPointSizeF(7);
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSizeF(mNumTracks <= 2 ? 11 : 9);
    // Thin bands (an overview with many tracks) get smaller names, or none.
    const int namePixels = RulerScale::trackNamePixels(h, QFontMetrics(bold).height());
    // When RulerScale allows less than the bold font's height, the font shrinks to 5/6 of the
    // allowed pixels, at least 1: an allowance of 12 gives 10.
    if (namePixels < QFontMetrics(bold).height()) bold.setPixelSize(std::max(1, namePixels * 5 / 6));
    const QString guide = QString::fromStdString(RulerScale::guideLabel(mAmplification));
    for (int i = 0; i < mNumTracks; ++i) {
        const double top = i * h;
        painter.setFont(bold);
        painter.setPen(Qt::black);
        // A name size of 0 hides the names entirely.
        if (namePixels > 0)
            painter.drawText(QRectF(0, top, width(), h), Qt::AlignCenter, QString::fromStdString(names[i]));
        const double wave = h * mWaveformPart;
        // For example, h = 150 with part 0.5 gives wave = 75, above 64, so the labels are centred
        // at top + 18.75 and top + 56.25.
        if (wave > 64) {
            painter.setFont(small);
            painter.drawText(QRectF(0, top + wave / 4 - 6, width(), 12), Qt::AlignCenter, guide);
            painter.drawText(QRectF(0, top + 3 * wave / 4 - 6, width(), 12), Qt::AlignCenter, guide);
        }
        // A dividing line is drawn at each band boundary except the top edge.
        if (i > 0) painter.drawLine(QPointF(0, top), QPointF(width(), top));
    }
    if (h * mWaveformPart > 52) {
        painter.setFont(small);
        painter.drawText(QRectF(0, height() - 13, width(), 13), Qt::AlignCenter,
                         QString::fromStdString(RulerScale::scaleLabel(mAmplification)));
    }
}

} // namespace aurovel
