#include "Corvix/Language/TemplateResourceText.h"

namespace corvix {

namespace {

constexpr std::string_view kPencilMarker = "\xE2\x9C\x8F\xEF\xB8\x8F";  // U+270F U+FE0F

}  // namespace

void forEachTemplateLine(std::string_view text, const std::function<void(int lineNumber, std::string_view line)>& line) {
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view current = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // A resource written with CR LF line ends still gives one template per line.
        if (!current.empty() && current.back() == '\r') current.remove_suffix(1);
        if (current.empty()) continue;
        if (current.find(kPencilMarker) != std::string_view::npos) continue;
        if (current.starts_with("//")) continue;
        line(lineNumber, current);
    }
}

}  // namespace corvix
