/*
 * Gives the shell callbacks that start and stop the shared media server, which is looked up at
 * each call.
 */
#include "Corvix/app/MediaServerHooks.h"

#include "Corvix/app/ShellHooks.h"
#include "Corvix/mediaserver/MediaServer.h"

namespace corvix {

void installMediaServerHooks() {
    auto& hooks = ShellHooks::shared();
    hooks.mediaServerStartup = [] { mediaserver::MediaServer::shared()->startup(); };
    hooks.mediaServerShutdown = [] { mediaserver::MediaServer::shared()->shutdown(); };
}

}  // namespace corvix
