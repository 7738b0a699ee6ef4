/*
 * Starts programs in a session of their own, with a detached thread per child collecting its exit
 * status; opening a URL is one such start.
 */
#include "platform/foundation/Workspace.h"

#include <fcntl.h>
#include <thread>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::Workspace {

bool spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    // Borrows argv's strings, which must outlive the spawn call; two arguments give three entries,
    // the last the null that ends the list.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // A name without a slash is searched for in PATH; an error comes back as the result, not in
    // errno.
    const int result = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) return false;
    // Reap it in the background so it leaves no zombie.
    std::thread([pid] { int status = 0; ::waitpid(pid, &status, 0); }).detach();
    return true;
}

// True says that xdg-open started, not that the URL opened: its exit status is discarded.
bool openURL(const URL& url) { return spawnDetached({"xdg-open", url.absoluteString()}); }

}  // namespace platform::Workspace
