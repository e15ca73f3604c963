// The Effects menu: each effect with its dialog, and Repeat Last.
#include <QMenu>

#include "app/SoundController.h"

namespace aurovel {

void SoundController::buildEffectsMenu(QMenu* menu)
{
    (void)menu;
}

} // namespace aurovel
