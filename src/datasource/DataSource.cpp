/*
 * Gives every pull source a default destructor and a rate setter that ignores the rate.
 */
#include "datasource/DataSource.h"

namespace aurovel {

DataSource::~DataSource() = default;

void DataSource::setOutputSampleRate(double) {}

} // namespace aurovel
