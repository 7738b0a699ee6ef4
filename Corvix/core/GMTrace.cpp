/*
 * Collects short source-tagged lines in one shared list and joins them into a single text on
 * request. add() and start() format the line before entering lines_, so the list is held only for
 * the change itself.
 */
#include "Corvix/core/GMTrace.h"

#include "Corvix/core/SourceNames.h"

namespace corvix {

GMTrace& GMTrace::shared() {
    static GMTrace trace;
    return trace;
}

std::string GMTrace::lineFor(std::string_view message, const std::source_location& location) {
    return sourceFileBaseName(location.file_name()) + ":" + std::to_string(location.line()) + " " +
           std::string(message);
}

void GMTrace::add(std::string_view message, std::source_location location) {
    auto line = lineFor(message, location);
    lines_.access([&](std::vector<std::string>& lines) { lines.push_back(std::move(line)); });
}

void GMTrace::start(std::string_view message, std::source_location location) {
    auto line = lineFor(message, location);
    // Clearing and adding share one access, so another thread's line cannot land between them.
    lines_.access([&](std::vector<std::string>& lines) {
        lines.clear();
        lines.push_back(std::move(line));
    });
}

void GMTrace::clear() {
    lines_.access([](std::vector<std::string>& lines) { lines.clear(); });
}

std::string GMTrace::description() const {
    return lines_.access([](const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) {
            // The lines "a:3 x" and "b:9 y" give "a:3 x,b:9 y".
            if (!text.empty()) text += ",";
            text += line;
        }
        return text;
    });
}

}  // namespace corvix
