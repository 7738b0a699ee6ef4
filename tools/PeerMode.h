#pragma once
// quorvel-find --peer: plays a paired device. It browses the local network for
// computers advertising remote search, and with each one it waited for it
// authorises with its token, searches every disk offered for the query and
// prints one JSON line per result: {"service", "path", "uuid"}. With
// --download it fetches the first result of that file name, asks for its
// digests, checks them against the bytes received and prints {"service",
// "downloaded", "bytes", "digestsMatch"}. Progress and failures go to standard
// error.

#include "tools/DriverOptions.h"

namespace quorvel::tools {

// Any failure of the exchange: no computer found, authorisation refused, a
// download that did not arrive or whose digests differ.
inline constexpr int kExitPeerFailure = 3;

int runPeer(const DriverOptions& options);

// What quorvel-find does for --peer. The network layers (TLS, service
// browsing, the remote icons' image code) load a good part of the desktop's
// libraries, which every local search would otherwise pay for at start-up:
// quorvel-find hands the whole command line to its sibling program
// "quorvel-find-peer", which runs runPeer(). `arguments` is main's argv.
int runPeerMode(const DriverOptions& options, char** arguments);

}  // namespace quorvel::tools
