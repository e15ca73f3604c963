/*
 * Reads colours from the application settings as QColors and mixes two colours channel by channel.
 */
#include "app/AppColors.h"

#include "settings/ApplicationSettings.h"

namespace aurovel {

QColor AppColors::color(const std::string& key)
{
    const Rgba c = ApplicationSettings::standard().color(key);
    return QColor(c.red, c.green, c.blue, c.alpha);
}

QColor AppColors::blend(const QColor& from, const QColor& to, double f)
{
    // Each channel, alpha included, moves linearly and rounds half up. Red 0 towards 255 at 0.5
    // gives 0 + 127.5 + 0.5, which is 128.
    auto mix = [f](int a, int b) { return static_cast<int>(a + (b - a) * f + 0.5); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()),
                  mix(from.alpha(), to.alpha()));
}

} // namespace aurovel
