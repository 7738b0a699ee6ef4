#pragma once
// The route table of the remote-search server: each of the 14 request routes
// under its route name, calling that request's handler. Main thread.

#include <string>
#include <vector>

namespace corvix {

// Replaces NetworkRequestChannel::routeMaps() with the 14 routes.
void installRemoteSearchRoutes();
// The route names, in table order.
const std::vector<std::string>& remoteSearchRouteNames();

}  // namespace corvix
