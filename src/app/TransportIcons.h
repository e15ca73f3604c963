#pragma once
// Icons of the transport and zoom buttons: the desktop theme's where it has
// them, else simple drawn shapes in the palette's text colour.
#include <QIcon>

namespace aurovel {

enum class TransportIcon { Play, Pause, Stop, Record, Loop, ZoomIn, ZoomOut, ZoomFit };

QIcon transportIcon(TransportIcon icon);

} // namespace aurovel
