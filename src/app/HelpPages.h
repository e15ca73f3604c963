#pragma once
// Where the bundled help pages are installed.
#include <QString>

namespace aurovel {

// The folder of the help pages ("<prefix>/share/aurovel/help"); a page's path
// inside the help book is relative to it.
QString helpFolder();

} // namespace aurovel
