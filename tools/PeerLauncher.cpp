// quorvel-find's --peer: the sibling program beside it does the exchange.

#include "tools/PeerMode.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace quorvel::tools {

// On success execv replaces this process, so nothing after it runs and the caller sees the
// sibling's own exit status. The argument array is passed on unchanged and must end with a null
// pointer, as main's argv does.
int runPeerMode(const DriverOptions&, char** arguments) {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::cerr << "quorvel-find: cannot tell where this program lies: " << error.message() << "\n";
        return kExitPeerFailure;
    }
    const std::string peerProgram = (self.parent_path() / "quorvel-find-peer").string();
    ::execv(peerProgram.c_str(), arguments);
    std::cerr << "quorvel-find: cannot start " << peerProgram << ": " << std::strerror(errno) << "\n";
    return kExitPeerFailure;
}

}  // namespace quorvel::tools
