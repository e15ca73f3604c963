#pragma once
// Every effect of the system, by class name. To add an effect, write its class
// (with its static description()) and add one line to the table in
// FilterCatalogue.cpp.
#include <memory>
#include <string>
#include <vector>

#include "filters/FilterDescription.h"

namespace aurovel {

class FilterCatalogue {
public:
    // In menu order.
    static const std::vector<const FilterDescription*>& descriptions();
    // Null when no effect has that class name.
    static const FilterDescription* descriptionForClassName(const std::string& className);
    // A new effect of that class named `name` (the command's title; empty for
    // scripts), or null for an unknown class.
    static FilterPointer createFilter(const std::string& className, const std::string& name = {});
};

} // namespace aurovel
