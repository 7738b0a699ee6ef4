/*
 * Builds the debug text from the stored supplier's case name.
 */
#include "Corvix/search/MaterializedResultsSource.h"

namespace corvix {

std::string MaterializedResultsSource::debugDescription() const {
    return "MaterializedResultsSource(" + std::string(caseName(type_)) + ")";
}

}  // namespace corvix
