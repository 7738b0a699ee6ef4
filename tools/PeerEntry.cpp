// quorvel-find-peer's --peer: the exchange itself, in this process.

#include "tools/PeerMode.h"

namespace quorvel::tools {

int runPeerMode(const DriverOptions& options, char**) { return runPeer(options); }

}  // namespace quorvel::tools
