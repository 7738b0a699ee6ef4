/*
 * Reads and writes file attributes through the Linux xattr calls and turns the tag attribute into
 * a list of names and back. Reading asks for the size with a null buffer, then fetches into a
 * buffer of that size, and starts over when the kernel answers ERANGE. Tag reading and writing
 * build on the single-attribute functions, and both listing and tag reading pass names through the
 * UTF-8 check. Nothing is kept between calls.
 */
#include "platform/foundation/ExtendedAttributes.h"

#include <sys/types.h>
#include <sys/xattr.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {
// Sizing then reading can race with a writer that makes the value longer; a few
// rounds settle that.
constexpr int kSizingAttempts = 4;

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}
}  // namespace

bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    // Most names are ASCII: eight bytes are looked at at a time until one is not.
    for (std::uint64_t word = 0; offset + 8 <= length; offset += 8) {
        std::memcpy(&word, bytes + offset, sizeof word);
        // The mask tests the top bit of all eight bytes. The break leaves the offset at the start
        // of this word, and the byte loop below then finds the exact non-ASCII byte.
        if ((word & 0x8080808080808080ULL) != 0) break;
    }
    while (offset < length && bytes[offset] < 0x80) ++offset;
    while (offset < length) {
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        // U8_NEXT moves the offset past the sequence and gives a negative character for an
        // ill-formed one, such as one cut off at the end.
        if (character < 0) return false;
    }
    return true;
}

std::vector<std::string> listExtendedAttributes(const std::string& path) {
    for (int attempt = 0; attempt < kSizingAttempts; ++attempt) {
        const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        if (size < 0) return {};
        std::string buffer(static_cast<std::size_t>(size), '\0');
        const ssize_t filled = ::listxattr(path.c_str(), buffer.data(), buffer.size());
        if (filled < 0) {
            if (errno == ERANGE) continue;
            return {};
        }
        // The list may have shrunk since it was sized; this drops the unused zero bytes.
        buffer.resize(static_cast<std::size_t>(filled));
        std::vector<std::string> names;
        std::size_t start = 0;
        while (start < buffer.size()) {
            auto end = buffer.find('\0', start);
            if (end == std::string::npos) end = buffer.size();
            std::string_view name(buffer.data() + start, end - start);
            if (!name.empty() && isValidUTF8(name)) names.emplace_back(name);
            // Steps over the terminator: "user.a\0user.b\0" gives starts 0, 7 and 14, the last
            // ending the loop.
            start = end + 1;
        }
        return names;
    }
    return {};
}

std::optional<std::string> readExtendedAttribute(const std::string& path, const char* name, int* error) {
    for (int attempt = 0; attempt < kSizingAttempts; ++attempt) {
        const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
        if (size < 0) break;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t filled = ::getxattr(path.c_str(), name, value.data(), value.size());
        if (filled >= 0) {
            value.resize(static_cast<std::size_t>(filled));
            if (error) *error = 0;
            return value;
        }
        if (errno != ERANGE) break;
    }
    if (error) *error = errno;
    return std::nullopt;
}

int writeExtendedAttribute(const std::string& path, const char* name, std::string_view value) {
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

std::optional<std::vector<std::string>> readTagNames(const std::string& path, int* error) {
    int readError = 0;
    const auto value = readExtendedAttribute(path, kTagsAttribute, &readError);
    // Cleared up front, so a missing attribute reports no error to the caller.
    if (error) *error = 0;
    if (!value) {
        // No attribute, or a file system that keeps none: the item is untagged.
        if (readError == ENODATA || readError == ENOTSUP) return std::vector<std::string>{};
        if (error) *error = readError;
        return std::nullopt;
    }
    std::vector<std::string> tags;
    std::string_view rest(*value);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        // Without a further comma this takes the whole rest: "red, ,blue " yields "red" and
        // "blue".
        const auto name = trimBlanks(rest.substr(0, comma));
        if (!name.empty() && isValidUTF8(name)) tags.emplace_back(name);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return tags;
}

int writeTagNames(const std::string& path, const std::vector<std::string>& tags) {
    if (tags.empty()) {
        // Removing tags that were never there counts as success.
        if (::removexattr(path.c_str(), kTagsAttribute) == 0 || errno == ENODATA) return 0;
        return errno;
    }
    std::string value;
    for (const auto& tag : tags) {
        if (!value.empty()) value.push_back(',');
        value += tag;
    }
    return writeExtendedAttribute(path, kTagsAttribute, value);
}

}  // namespace platform
