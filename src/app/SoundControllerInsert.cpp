// The Insert menu: silence, noise, tone and FM tone.
#include <QMenu>

#include "app/SoundController.h"

namespace aurovel {

void SoundController::buildInsertMenu(QMenu* menu)
{
    (void)menu;
}

} // namespace aurovel
