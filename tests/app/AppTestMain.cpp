// The editor's tests run inside one QApplication on the offscreen platform, with
// the silent audio back end.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/AurovelApp.h"
#include "app/SoundController.h"
#include "foundation/Defaults.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    aurovel::Defaults::standard().setString("audio.backend", "null");
    QApplication application(argc, argv);
    aurovel::AurovelApp app;
    aurovel::SoundController::setConfirmsClose(false);
    return RUN_ALL_TESTS();
}
