#pragma once
// The route table of the remote-search server: each of the 14 request routes
// (kRemoteSearchRoutes) under its route name, calling that request's handler.
// Main thread.

namespace corvix {

// Replaces NetworkRequestChannel::routeMaps() with the 14 routes.
void installRemoteSearchRoutes();

}  // namespace corvix
