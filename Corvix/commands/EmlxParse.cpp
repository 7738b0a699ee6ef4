/*
 * Turns a mail file into header fields and searchable texts, and tests those texts for words.
 * Reading checks the size, loads the bytes and passes them to parse with the layout chosen from
 * the path. For the emlx layout, parse first cuts out the message by the byte count on the first
 * line; otherwise the whole file is the message. The texts, header bodies first and then the
 * message parts, are what search later goes through. Failure at any of these steps gives no
 * object.
 */
#include "Corvix/commands/EmlxParse.h"

#include "Corvix/Language/UnicodeText.h"
#include "Corvix/commands/MailMessageParser.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Logger.h"
#include "platform/foundation/AtomicFile.h"

#include <charconv>
#include <filesystem>

namespace corvix {
namespace {

// Requires at < text.size(). The width is set only when the answer is true, and tells the caller
// how many bytes to drop.
bool isCountLineBlank(std::string_view text, std::size_t at, std::size_t& width) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == ' ' || byte == '\t') {
        width = 1;
        return true;
    }
    // No-break space, the one space separator mail programs are known to write
    // beside ASCII ones.
    if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xA0) {
        width = 2;
        return true;
    }
    return false;
}

// Trims both ends. The trailing side cannot use isCountLineBlank, since that reads forward from a
// first byte and here only the last byte is at hand.
std::string_view trimCountLine(std::string_view line) {
    std::size_t width = 0;
    while (!line.empty() && isCountLineBlank(line, 0, width)) line.remove_prefix(width);
    // Trailing: look back one or two bytes.
    for (;;) {
        if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        } else if (line.size() >= 2 && static_cast<unsigned char>(line[line.size() - 2]) == 0xC2 &&
                   static_cast<unsigned char>(line.back()) == 0xA0) {
            line.remove_suffix(2);
        } else {
            return line;
        }
    }
}

}  // namespace

// The placeholder exists only in the returned text; the subject field itself stays empty.
std::string emlxParse::Header::displayName() const { return subject.empty() ? kNoSubjectPlaceholder : subject; }

emlxParse::Layout emlxParse::layoutFor(const std::string& path) {
    return pathExtension(path) == "emlx" ? Layout::emlx : Layout::wholeFile;
}

// Returns a view into fileBytes, so those must outlive it. For "5\nhelloXYZ" the count is 5 and
// the result "hello"; whatever follows the counted bytes is cut off. A count of 0 gives an empty
// message, not none.
std::optional<std::string_view> emlxParse::emlxMessageBytes(std::string_view fileBytes) {
    const auto lineEnd = fileBytes.find('\n');
    if (lineEnd == std::string_view::npos) return std::nullopt;
    std::string_view count = trimCountLine(fileBytes.substr(0, lineEnd));
    // std::from_chars accepts a minus sign but no plus, so the plus is removed first.
    if (!count.empty() && count.front() == '+') count.remove_prefix(1);
    if (count.empty()) return std::nullopt;
    std::int64_t length = 0;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), length);
    // The whole line must be the number: "12abc" stops early and is refused, as is a count too
    // large for 64 bits.
    if (error != std::errc() || end != count.data() + count.size()) return std::nullopt;
    // A negative count names no bytes at all; a count past the end takes what there is.
    if (length < 0) return std::nullopt;
    const std::string_view rest = fileBytes.substr(lineEnd + 1);
    // Compared as 64-bit values before narrowing, so a huge count is cut to the bytes present and
    // cannot wrap.
    return rest.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(length), rest.size())));
}

std::optional<emlxParse> emlxParse::read(const platform::URL& fileURL, bool onlyLoadHeaders) {
    std::error_code error;
    const auto size = std::filesystem::file_size(fileURL.path(), error);
    // Checked before loading, so an oversized file is never held in memory. When the size cannot
    // be obtained, the read below decides.
    if (!error && size > kMaxMessageBytes) {
        LogFunc(fileURL.absoluteString() + " is too large to be a mail message");
        return std::nullopt;
    }
    std::string bytes;
    if (!platform::readWholeFile(fileURL.path(), bytes)) {
        LogFunc(fileURL.absoluteString() + " cannot be read");
        return std::nullopt;
    }
    return parse(fileURL, bytes, layoutFor(fileURL.path()), onlyLoadHeaders);
}

std::optional<emlxParse> emlxParse::parse(const platform::URL& fileURL, std::string_view fileBytes, Layout layout,
                                          bool onlyLoadHeaders) {
    std::string_view message = fileBytes;
    if (layout == Layout::emlx) {
        auto counted = emlxMessageBytes(fileBytes);
        // A missing or malformed count line ends here without a log entry, unlike the other
        // failures.
        if (!counted) return std::nullopt;
        message = *counted;
    }
    auto parsed = parseMailMessage(message, onlyLoadHeaders);
    if (!parsed) {
        LogFunc(fileURL.absoluteString() + " is not a mail message");
        return std::nullopt;
    }
    // One log line for each such part; the message is still accepted with the text that could be
    // read.
    for (std::size_t part = 0; part < parsed->undecodedTextParts; ++part) {
        LogFunc(fileURL.absoluteString() + " text part could not be decoded");
    }

    Header header;
    // Flags, not tests for an empty string: the first field of a name wins even when its body is
    // empty. Later ones with the same name still go into the field list and the searchable texts.
    bool haveSubject = false;
    bool haveFrom = false;
    bool haveTo = false;
    std::vector<std::string> texts;
    texts.reserve(parsed->fields.size() + parsed->partTexts.size());
    for (auto& entry : parsed->fields) {
        const std::string lowered = lowercased(entry.name);
        if (lowered == "subject" && !haveSubject) {
            header.subject = entry.body;
            haveSubject = true;
        } else if (lowered == "from" && !haveFrom) {
            header.from = entry.body;
            haveFrom = true;
        } else if (lowered == "to" && !haveTo) {
            header.to = entry.body;
            haveTo = true;
        }
        // Copied before the entry is moved away on the next step; the order must stay.
        texts.push_back(entry.body);
        header.addFields.push_back(std::move(entry));
    }
    for (auto& text : parsed->partTexts) texts.push_back(std::move(text));
    return emlxParse(fileURL, std::move(header), std::move(texts));
}

// True when every word occurs somewhere, ignoring case and not necessarily in the same text:
// "Invoice" may be in the subject and "anna" in the sender. Words match inside longer ones, but
// not across two texts. An empty word list matches if there is any text at all.
bool emlxParse::search(const std::vector<std::string>& forWords) const {
    if (textContent_.empty()) return false;
    std::vector<std::string> missing;
    missing.reserve(forWords.size());
    for (const auto& word : forWords) missing.push_back(lowercased(word));
    for (const auto& text : textContent_) {
        if (missing.empty()) break;
        const std::string lowered = lowercased(text);
        // Found words are dropped, so later texts are searched only for the rest, and the loop
        // stops once none are left.
        std::erase_if(missing, [&](const std::string& word) { return lowered.find(word) != std::string::npos; });
    }
    return missing.empty();
}

}  // namespace corvix
