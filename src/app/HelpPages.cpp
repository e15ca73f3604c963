#include "app/HelpPages.h"

#include <QCoreApplication>
#include <QDir>

namespace aurovel {

QString helpFolder()
{
    // The program lives in <prefix>/bin.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/aurovel/help"));
}

} // namespace aurovel
