// The Sound menu: tracks, sample rate and size, pitch and mixdown.
#include <QMenu>

#include "app/SoundController.h"

namespace aurovel {

void SoundController::buildSoundMenu(QMenu* menu)
{
    (void)menu;
}

void SoundController::saveSelectionAs() {}

} // namespace aurovel
