/*
 * Turns the service's settings into a flat list of option and value pairs and back, and derives
 * two sizes from the limits. Writing and parsing must agree on each option's name and on every
 * option having a value. Parsing looks each name up in a table of setters that fill one local
 * result, which is handed out only once all pairs and a final cross-check have passed. The
 * launching side works out the memory limit before writing the arguments, and uses the reply size
 * to bound what it takes in.
 */
#include "Corvix/textextraction/WordsiftServiceArguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace corvix {
namespace {

// The whole text must be digits: from_chars skips no spaces and takes no sign for an unsigned
// type, so "12x", " 12" and "-1" all give none, as does a number too big for 64 bits.
std::optional<std::uint64_t> unsignedNumber(const std::string& text) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return number;
}

std::optional<double> seconds(const std::string& text) {
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars also reads "inf" and "nan" as doubles, so a successful parse alone does not make
    // a usable duration.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number) || number < 0)
        return std::nullopt;
    return number;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale, so the limit survives the trip through seconds() exactly.
std::string secondsText(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

}  // namespace

std::vector<std::string> WordsiftServiceArguments::toArguments() const {
    std::vector<std::string> arguments{"--connection-fd", std::to_string(connectionDescriptor)};
    // An unset descriptor is left out rather than written as -1, which parse would refuse; the
    // reader's default then stands for it.
    if (notifyDescriptor >= 0) arguments.insert(arguments.end(), {"--notify-fd", std::to_string(notifyDescriptor)});
    arguments.insert(arguments.end(), {
            "--time-limit",         secondsText(limits.timeLimit.count()),
            "--max-text-bytes",     std::to_string(limits.maxTextBytes),
            "--max-file-bytes",     std::to_string(limits.maxInMemoryFileBytes),
            "--max-html-bytes",     std::to_string(limits.maxHTMLBytes),
            "--max-image-pixels",   std::to_string(limits.maxImagePixels),
            "--max-distinct-words", std::to_string(limits.maxDistinctWords),
            "--raw-text-chunk-bytes", std::to_string(limits.rawTextChunkBytes),
            "--memory-limit-bytes", std::to_string(memoryLimitBytes),
            "--readers",            std::to_string(readers)});
    if (moreConnectionsDescriptor >= 0)
        arguments.insert(arguments.end(), {"--more-connections-fd", std::to_string(moreConnectionsDescriptor)});
    // The value is there because parse walks the list in pairs; a bare flag would shift every
    // option after it.
    if (loadPdfReaderAtStart) arguments.insert(arguments.end(), {"--pdf-reader-at-start", "1"});
    return arguments;
}

std::optional<WordsiftServiceArguments> WordsiftServiceArguments::parse(const std::vector<std::string>& arguments,
                                                                        std::string* whyNot) {
    // Starts from the defaults, so an option that is not given keeps its default.
    WordsiftServiceArguments parsed;
    auto descriptor = [](int& field) {
        return [&field](const std::string& text) {
            const auto number = unsignedNumber(text);
            // The bound keeps the cast to int in range.
            if (!number || *number > 1'000'000) return false;
            field = static_cast<int>(*number);
            return true;
        };
    };
    auto count = [](auto& field) {
        return [&field](const std::string& text) {
            const auto number = unsignedNumber(text);
            if (!number) return false;
            field = static_cast<std::remove_reference_t<decltype(field)>>(*number);
            return true;
        };
    };
    const std::map<std::string, std::function<bool(const std::string&)>> options{
        {"--connection-fd", descriptor(parsed.connectionDescriptor)},
        {"--notify-fd", descriptor(parsed.notifyDescriptor)},
        {"--more-connections-fd", descriptor(parsed.moreConnectionsDescriptor)},
        {"--time-limit",
         [&](const std::string& text) {
             const auto value = seconds(text);
             if (value) parsed.limits.timeLimit = platform::Seconds(*value);
             return value.has_value();
         }},
        {"--max-text-bytes", count(parsed.limits.maxTextBytes)},
        {"--max-file-bytes", count(parsed.limits.maxInMemoryFileBytes)},
        {"--max-html-bytes", count(parsed.limits.maxHTMLBytes)},
        {"--max-image-pixels", count(parsed.limits.maxImagePixels)},
        {"--max-distinct-words", count(parsed.limits.maxDistinctWords)},
        {"--raw-text-chunk-bytes", count(parsed.limits.rawTextChunkBytes)},
        {"--memory-limit-bytes", count(parsed.memoryLimitBytes)},
        {"--pdf-reader-at-start",
         [&](const std::string& text) {
             if (text != "0" && text != "1") return false;
             parsed.loadPdfReaderAtStart = text == "1";
             return true;
         }},
        {"--readers",
         [&](const std::string& text) {
             const auto number = unsignedNumber(text);
             if (!number || *number < 1 || *number > kMaxReaders) return false;
             parsed.readers = static_cast<std::size_t>(*number);
             return true;
         }},
    };
    // Options may come in any order, and of a repeated one the last value wins.
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const auto option = options.find(arguments[i]);
        if (option == options.end()) {
            if (whyNot) *whyNot = "unknown option " + arguments[i];
            return std::nullopt;
        }
        // The length is tested first, so a name at the end of the list fails here instead of
        // reading past it.
        if (i + 1 >= arguments.size() || !option->second(arguments[i + 1])) {
            if (whyNot) {
                *whyNot = "option " + arguments[i] + " needs a number";
                if (arguments[i] == "--readers") *whyNot += " from 1 to " + std::to_string(kMaxReaders);
            }
            return std::nullopt;
        }
    }
    // Checked only after the loop, since the descriptor may follow the reader count.
    if (parsed.readers > 1 && parsed.moreConnectionsDescriptor < 0) {
        if (whyNot) *whyNot = "--readers above 1 needs --more-connections-fd";
        return std::nullopt;
    }
    return parsed;
}

std::uint64_t WordsiftServiceArguments::serviceMemoryLimit(std::uint64_t perReader, std::size_t readers,
                                                           std::uint64_t physicalBytes) {
    if (perReader == 0) return 0;
    const std::uint64_t count = std::max<std::size_t>(readers, 1);
    // Dividing first detects a product that would wrap, and the sum then stays at the largest
    // value.
    const std::uint64_t sum = perReader > UINT64_MAX / count ? UINT64_MAX : perReader * count;
    // With 4 GiB each, 8 readers on a 16 GiB machine get 12 GiB, not 32; on a 4 GiB machine the
    // outer max gives 4 GiB, not 3. Dividing before multiplying also keeps a physicalBytes of
    // UINT64_MAX, passed when the memory size is unknown, from overflowing.
    return std::max(perReader, std::min(sum, physicalBytes / 4 * 3));
}

std::size_t WordsiftServiceArguments::maxReplyBytes(const ExtractionLimits& limits) {
    // A word of at most 32 characters takes up to 128 bytes, its count 9 and its
    // framing 5; a PNG may come out a little larger than the raw pixels.
    const std::uint64_t text = limits.maxTextBytes;
    // 142 is 128 + 9 + 5, so a million words allow 142,000,000 bytes.
    const std::uint64_t words = static_cast<std::uint64_t>(limits.maxDistinctWords) * 142;
    const std::uint64_t picture = limits.maxImagePixels * 5;
    // The largest of the three counts, not their sum; the 16 MiB on top leaves room even when the
    // limits are tiny.
    const std::uint64_t largest = std::max({text, words, picture}) + (std::uint64_t(16) << 20);
    // Capped at the largest 32-bit value, so the cast loses nothing even where size_t has 32 bits.
    return static_cast<std::size_t>(std::min<std::uint64_t>(largest, 0xFFFFFFFFu));
}

}  // namespace corvix
