#pragma once
// The shared breadcrumb trace: short lines that say what the program was doing,
// included in the diagnostic text of every error alert. Safe from any thread.

#include "Corvix/core/Locks.h"

#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class GMTrace final {
public:
    static GMTrace& shared();

    GMTrace(const GMTrace&) = delete;
    GMTrace& operator=(const GMTrace&) = delete;

    // Appends "<source name>:<line> <message>". Never put a secret here: the text
    // reaches the clipboard when the user copies an error's details.
    void add(std::string_view message, std::source_location location = std::source_location::current());
    // Begins a new trace: drops the earlier lines, then adds this one.
    void start(std::string_view message, std::source_location location = std::source_location::current());
    void clear();

    // The lines joined with "," (no blank); "" when there are none.
    std::string description() const;

private:
    GMTrace() = default;
    static std::string lineFor(std::string_view message, const std::source_location& location);

    Locked<std::vector<std::string>> lines_;
};

}  // namespace corvix
