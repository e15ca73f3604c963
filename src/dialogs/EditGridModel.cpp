/*
 * Reads the grid window's offset, spacing and units from the settings store when built, falling
 * back to the given rate and units and repairing stored times that are out of range. commit()
 * checks new values, narrows them to single precision, writes them to the store and to the model's
 * own copies, then posts "viewSettingsDidChange" so windows redraw.
 */
#include "dialogs/EditGridModel.h"

#include <cmath>

#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"
#include "settings/ApplicationSettings.h"

namespace aurovel {

// A rate that is NaN, infinite, 0 or negative becomes 44100, so sample units never divide by zero.
EditGridModel::EditGridModel(ApplicationSettings& settings, double rate, int units)
    : mSettings(settings), mRate(std::isfinite(rate) && rate > 0.0 ? rate : 44100.0), mUnits(units)
{
    const Defaults& store = settings.store();
    if (store.objectExists("view.grid.offset")) mOffset = settings.gridOffset();
    if (store.objectExists("view.grid.spacing")) mSpacing = settings.gridSpacing();
    if (store.objectExists("view.grid.units")) {
        const int64_t stored = store.integerForKey("view.grid.units");
        // A stored unit outside kTime..kFrames24 is ignored, and the `units` argument stays.
        if (stored >= ApplicationSettings::kTime && stored <= ApplicationSettings::kFrames24)
            mUnits = static_cast<int>(stored);
    }
    // A stored offset below 0 or above kMaxTime becomes 0. A spacing above kMaxTime returns to
    // 0.5.
    if (mOffset < 0.0 || mOffset > kMaxTime) mOffset = 0.0;
    if (mSpacing > kMaxTime) mSpacing = 0.5;
}

bool EditGridModel::commit(double offset, double spacing, int units, std::string* error)
{
    // Writes the reason only when the caller passed a string, and always yields false, so each
    // check can return it directly.
    auto fail = [error](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (!std::isfinite(offset) || offset < 0.0) return fail("The grid offset must be a time of 0 or more.");
    if (!std::isfinite(spacing) || spacing <= 0.0) return fail("The grid spacing must be a time above 0.");
    if (offset > kMaxTime || spacing > kMaxTime) return fail("The grid offset and spacing must be shorter than that.");
    // Single precision, as the view reads them; a spacing that rounds to 0 is no grid.
    const float storedOffset = static_cast<float>(offset);
    const float storedSpacing = static_cast<float>(spacing);
    // A tiny spacing such as 1e-50 passes the check above but becomes 0 as a float, so it is
    // refused here.
    if (!(storedSpacing > 0.0f)) return fail("The grid spacing must be a time above 0.");

    Defaults& store = mSettings.store();
    store.setDouble("view.grid.offset", storedOffset);
    store.setDouble("view.grid.spacing", storedSpacing);
    // Units out of range are skipped without failing; offset and spacing are still stored.
    if (units >= ApplicationSettings::kTime && units <= ApplicationSettings::kFrames24)
        store.setInteger("view.grid.units", units);
    // The model keeps the float-rounded values, so offset() and spacing() match what the store
    // holds.
    mOffset = storedOffset;
    mSpacing = storedSpacing;
    if (units >= ApplicationSettings::kTime && units <= ApplicationSettings::kFrames24) mUnits = units;
    // Posted only after the store and the model both hold the new values, so observers that read
    // the settings see them.
    NotificationCenter::defaultCenter().post("viewSettingsDidChange", this);
    return true;
}

} // namespace aurovel
