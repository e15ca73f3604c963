// The Help menu: the help pages of the effects.
#include <QMenu>

#include "app/SoundController.h"

namespace aurovel {

void SoundController::buildHelpMenu(QMenu* menu)
{
    (void)menu;
}

} // namespace aurovel
