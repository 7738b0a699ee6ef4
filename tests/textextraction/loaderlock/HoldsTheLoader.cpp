// A library whose loading holds the dynamic loader's lock until a test lets it
// go: the loader runs its constructor under that lock. The constructor says
// that it runs on one descriptor and waits for a byte on the other, both named
// by the environment; without them it returns at once.

#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void holdTheLoader() {
    const char* started = std::getenv("QUORVEL_TEST_LOADER_STARTED_FD");
    const char* release = std::getenv("QUORVEL_TEST_LOADER_RELEASE_FD");
    if (!started || !release) return;
    char byte = 1;
    if (::write(std::atoi(started), &byte, 1) != 1) return;
    if (::read(std::atoi(release), &byte, 1) != 1) return;
}

}  // namespace
