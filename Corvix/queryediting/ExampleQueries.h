#pragma once
// The example queries the program shows while a search window has no results,
// one of each kind of criterion: stored as shown, in their order.

#include <string>
#include <vector>

namespace corvix {

const std::vector<std::string>& exampleQueries();

}  // namespace corvix
