#pragma once
// The display colours from the settings, as QColors.
#include <QColor>
#include <string>

namespace aurovel {

class AppColors {
public:
    static QColor color(const std::string& key);
    // `from` moved `fraction` of the way towards `to`.
    static QColor blend(const QColor& from, const QColor& to, double fraction);
};

} // namespace aurovel
