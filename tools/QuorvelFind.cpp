// quorvel-find: a command-line driver of the search engine for tests and
// benchmarks. Each mode lives in a file of its own; this file reads the
// command line, fixes the clock and zone, and hands over to the mode.

#include "Corvix/Language/QueryLanguageHooks.h"
#include "Corvix/core/Logger.h"
#include "platform/foundation/Allocator.h"
#include "platform/foundation/BuildInfo.h"
#include "tools/DriverOptions.h"
#include "tools/ExplainMode.h"
#include "tools/PeerMode.h"
#include "tools/SearchMode.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    platform::tuneAllocatorForSearches();
    using namespace quorvel::tools;
    const auto parsed = parseDriverOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << usageErrorText(*error);
        return kExitUsage;
    }
    const DriverOptions& options = std::get<DriverOptions>(parsed);
    if (options.mode == DriverMode::help) {
        std::cout << driverUsage();
        return kExitSuccess;
    }
    if (options.mode == DriverMode::version) {
        std::cout << "quorvel-find " << platform::buildinfo::kShortVersion << "\n";
        return kExitSuccess;
    }
    if (const auto error = applyClockAndZone(options)) {
        std::cerr << "quorvel-find: " << *error << "\n";
        return kExitUsage;
    }
    if (options.log) corvix::Logger::shouldLog = true;
    corvix::installQueryLanguageHooks();

    switch (options.mode) {
        case DriverMode::search: return runSearch(options);
        case DriverMode::explain: return runExplain(joined(options.queryWords), std::cout);
        case DriverMode::peer: return runPeerMode(options, argv);
        case DriverMode::help:
        case DriverMode::version: break;
    }
    return kExitSuccess;
}
