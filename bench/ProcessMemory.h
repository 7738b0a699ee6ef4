#pragma once
// This process's resident memory as the kernel counts it, for the benchmarks
// that report memory beside time. Header only.

#include <fstream>
#include <string>
#include <utility>

namespace quorvel::bench {

// VmRSS and VmHWM (the peak) of this process, in MB; zeros where /proc is missing.
inline std::pair<double, double> residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    double rss = 0;
    double peak = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::stod(line.substr(6)) / 1024;
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stod(line.substr(6)) / 1024;
    }
    return {rss, peak};
}

}  // namespace quorvel::bench
