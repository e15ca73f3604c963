// The Markers menu, the navigation sheets, the grid and paste special.
#include <QMenu>

#include "app/SoundController.h"

namespace aurovel {

void SoundController::buildMarkersMenu(QMenu* menu)
{
    (void)menu;
}

void SoundController::pasteSpecial() {}

void SoundController::goTo() {}

void SoundController::setSelectionTo() {}

void SoundController::editGrid() {}

} // namespace aurovel
