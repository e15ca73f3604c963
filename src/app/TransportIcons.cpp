/*
 * Gives each transport or zoom button an icon. It first tries the desktop theme's icon by name.
 * Otherwise it paints the shape on a 16-unit grid into pixmaps of 16, 24 and 32 pixels, in the
 * palette's active ButtonText colour for the Normal mode and its disabled colour for the Disabled
 * mode.
 */
#include "app/TransportIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace aurovel {

namespace {

const char* themeName(TransportIcon icon)
{
    switch (icon) {
    case TransportIcon::Play: return "media-playback-start";
    case TransportIcon::Pause: return "media-playback-pause";
    case TransportIcon::Stop: return "media-playback-stop";
    case TransportIcon::Record: return "media-record";
    case TransportIcon::Loop: return "media-playlist-repeat";
    case TransportIcon::ZoomIn: return "zoom-in";
    case TransportIcon::ZoomOut: return "zoom-out";
    case TransportIcon::ZoomFit: return "zoom-fit-best";
    }
    // An empty name yields a null theme icon, so such a value falls through to drawing.
    return "";
}

// The shape on a 16 x 16 grid.
void drawShape(QPainter& p, TransportIcon icon, const QColor& ink)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    switch (icon) {
    case TransportIcon::Play: p.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(14, 8), QPointF(4, 14)})); break;
    case TransportIcon::Pause:
        p.drawRect(QRectF(3.5, 2.5, 3.5, 11));
        p.drawRect(QRectF(9, 2.5, 3.5, 11));
        break;
    case TransportIcon::Stop: p.drawRect(QRectF(3, 3, 10, 10)); break;
    case TransportIcon::Record:
        // Record ignores the ink colour and is always red, in both modes.
        p.setBrush(QColor(0xd0, 0x30, 0x30));
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        break;
    case TransportIcon::Loop: {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, 1.6));
        // Qt angles are in sixteenths of a degree: the arc starts at 30° and spans 300°, leaving a
        // gap on the right. The arrowhead is drawn at the upper end of that gap.
        p.drawArc(QRectF(2, 3.5, 12, 9), 30 * 16, 300 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({QPointF(11, 2), QPointF(15, 5), QPointF(11, 7.5)}));
        break;
    }
    case TransportIcon::ZoomIn:
    case TransportIcon::ZoomOut:
    case TransportIcon::ZoomFit:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, 1.5));
        p.drawEllipse(QRectF(2, 2, 9, 9));
        p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
        // ZoomIn and ZoomOut get the horizontal bar; ZoomIn adds the vertical one to make a plus,
        // and ZoomFit gets a square instead.
        if (icon != TransportIcon::ZoomFit) p.drawLine(QPointF(4.5, 6.5), QPointF(8.5, 6.5));
        if (icon == TransportIcon::ZoomIn) p.drawLine(QPointF(6.5, 4.5), QPointF(6.5, 8.5));
        if (icon == TransportIcon::ZoomFit) p.drawRect(QRectF(4.5, 4.5, 4, 4));
        break;
    }
}

QPixmap drawn(TransportIcon icon, int size, qreal ratio, const QColor& ink)
{
    // The pixmap is sized in device pixels: size 24 at ratio 2 gives 48 × 48 pixels shown as 24
    // logical pixels.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The 16-unit grid is scaled to the logical size, for example by 1.5 for size 24.
    p.scale(size / 16.0, size / 16.0);
    drawShape(p, icon, ink);
    return pixmap;
}

} // namespace

QIcon transportIcon(TransportIcon icon)
{
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(themeName(icon)));
    if (!themed.isNull()) return themed;
    const QPalette palette = QApplication::palette();
    // Without an application object, the ratio is 1.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QIcon result;
    for (int size : {16, 24, 32}) {
        result.addPixmap(drawn(icon, size, ratio, palette.color(QPalette::Active, QPalette::ButtonText)), QIcon::Normal);
        result.addPixmap(drawn(icon, size, ratio, palette.color(QPalette::Disabled, QPalette::ButtonText)),
                         QIcon::Disabled);
    }
    return result;
}

} // namespace aurovel
