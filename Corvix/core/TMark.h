/*
 * Writes timing marks to stderr when the environment variable QTMARK exists, even if empty; it is
 * looked up once, at the first call.
 */
#pragma once
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <sys/syscall.h>
inline void tmark(const char* what) {
    static const bool on = std::getenv("QTMARK") != nullptr;
    if (!on) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    /* Nanoseconds become microseconds padded to six digits: 1 s and 5000000 ns print as 1.005000. */
    std::fprintf(stderr, "TMARK %ld.%06ld %ld %s\n", static_cast<long>(now.tv_sec), now.tv_nsec / 1000, static_cast<long>(syscall(SYS_gettid)), what);
}
