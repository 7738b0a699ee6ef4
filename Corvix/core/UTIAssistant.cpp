/*
 * Tells what kind of file something is from the MIME facts that UTIMimeLookups supplies. Kind
 * texts come either from the extension, through a cache shared between threads, or from the file
 * itself, whose answer then replaces the cached one for its extension. The query test starts from
 * those texts and goes on to the names of the extension's type. fileType() stands apart: it sorts
 * a file by its type and ancestors and neither reads nor fills the cache.
 */
#include "Corvix/core/UTIAssistant.h"

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/core/UTIMimeLookups.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

namespace corvix {
namespace {
constexpr const char* kDefaultKind = "Document";

// The type of an existing file from its name and content; none when it is not there.
std::optional<UTIMimeFacts> mimeFactsForFile(const platform::URL& url) {
    if (!url.isFileURL()) return std::nullopt;
    const auto path = url.path();
    struct stat info {};
    // A lookup can answer from the name alone, so a missing file has to be caught here. stat
    // follows links, which makes a dangling link count as missing.
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return utiMimeFactsForPath(path);
}

// Letters and digits, and every byte of a character beyond ASCII, make up words.
bool isWordByte(char c) {
    // std::isalnum is defined only for unsigned char values and EOF, so a char that may be
    // negative is converted first.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || std::isalnum(byte) != 0;
}

// Whether `word` stands in `text` with no letter or digit touching it on either side.
bool containsWholeWord(const std::string& text, const std::string& word) {
    // Callers pass an empty substitute when a word has none. find() would report it at position 0,
    // so it is turned away here.
    if (word.empty()) return false;
    // A hit inside a longer word does not end the search: in "resource source", "source" is found
    // at 2, rejected for the "e" before it, and accepted at 9.
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || !isWordByte(text[at - 1])) && (end == text.size() || !isWordByte(text[end]))) return true;
    }
    return false;
}

// Whether `word` names the MIME type: the whole name, or its subtype with or
// without the "x-" or "vnd." that only marks it as unregistered or a vendor's.
bool namesMimeType(const std::string& name, const std::string& word) {
    if (word.empty()) return false;
    if (name == word) return true;
    const auto slash = name.find('/');
    if (slash == std::string::npos) return false;
    const std::string_view subtype = std::string_view(name).substr(slash + 1);
    if (subtype == word) return true;
    // The rest after the mark must equal the word as a whole: "application/x-tar" answers to
    // "x-tar" above and to "tar" here.
    for (std::string_view mark : {"x-", "vnd."}) {
        if (subtype.starts_with(mark) && subtype.substr(mark.size()) == word) return true;
    }
    return false;
}

// Expects lower-case text. Each prefix goes at most once and in this order, so
// "com.apple.public.x" becomes "x", but "public.com.apple.x" becomes "com.apple.x".
std::string withoutTypePrefixes(std::string text) {
    for (std::string_view prefix : {"com.apple.", "public."}) {
        if (text.starts_with(prefix)) text.erase(0, prefix.size());
    }
    return text;
}

// Compares whole names and does not look at aliases, so callers must pass the name the database
// itself uses.
bool conformsTo(const UTIMimeFacts& type, std::string_view name) {
    return type.name == name || std::find(type.ancestors.begin(), type.ancestors.end(), name) != type.ancestors.end();
}

// True when the type or one of its ancestors is of a media class ("image/").
bool isOfMediaClass(const UTIMimeFacts& type, std::initializer_list<std::string_view> classes) {
    auto isOfClass = [&](const std::string& name) {
        for (auto prefix : classes) {
            if (name.starts_with(prefix)) return true;
        }
        return false;
    };
    return isOfClass(type.name) || std::any_of(type.ancestors.begin(), type.ancestors.end(), isOfClass);
}
}  // namespace

UTIAssistant& UTIAssistant::shared() {
    static UTIAssistant instance;
    return instance;
}

// The table works in one direction: "video" also matches "movie", while "movie" has no entry and
// stands for itself alone.
const std::map<std::string, std::string>& UTIAssistant::utiSubstitutions() {
    static const std::map<std::string, std::string> substitutions = {
        {"video", "movie"}, {"sound", "audio"}, {"music", "audio"}, {"app", "com.apple.application"}, {"pdf", "com.adobe.pdf"},
    };
    return substitutions;
}

// The outer optional says whether the extension is cached, the inner one whether it has a kind. An
// outer value holding none is a remembered absence and spares another lookup.
std::optional<std::optional<std::string>> UTIAssistant::kindStringCacheItem(const std::string& extension) const {
    return kindStringCache_.access([&](const auto& cache) -> std::optional<std::optional<std::string>> {
        const auto found = cache.find(extension);
        if (found == cache.end()) return std::nullopt;
        return found->second;
    });
}

void UTIAssistant::setKindStringCacheItem(const std::string& extension, std::optional<std::string> kind) {
    kindStringCache_.access([&](auto& cache) { cache[extension] = std::move(kind); });
}

std::optional<std::string> UTIAssistant::kindStringForExtension(const std::string& extension) {
    if (extension.empty()) return std::nullopt;
    if (auto cached = kindStringCacheItem(extension)) return *cached;
    // Looked up outside the lock; two threads that miss together both look, and the
    // later store stays.
    std::optional<std::string> kind;
    if (const auto type = utiMimeFactsForExtension(extension)) kind = type->kind;
    setKindStringCacheItem(extension, kind);
    return kind;
}

std::optional<std::string> UTIAssistant::finderKindStringForFile(const platform::URL& url) {
    const auto type = mimeFactsForFile(url);
    // Leaving without a kind also leaves the cache alone, so a file that cannot be read does not
    // wipe out the text known for its extension.
    if (!type || !type->kind) return std::nullopt;
    const auto& kind = type->kind;
    if (const auto extension = url.pathExtension(); !extension.empty()) setKindStringCacheItem(extension, kind);
    return kind;
}

std::string UTIAssistant::kindStringForFile(const platform::URL& url) {
    if (Preferences::boolean(Preferences::Keys::useFinderKindField)) {
        return finderKindStringForFile(url).value_or(kDefaultKind);
    }
    // A known extension settles the kind without looking at the file. For an unknown one, say
    // "xyz", absence is cached first and then replaced by the description of this file, so the
    // next ".xyz" file gets that text from the cache.
    if (auto kind = kindStringForExtension(url.pathExtension())) return *kind;
    return finderKindStringForFile(url).value_or(kDefaultKind);
}

std::optional<std::vector<std::string>> UTIAssistant::typeNamesForFile(const platform::URL& url) {
    if (!url.isFileURL()) return std::nullopt;
    const auto path = url.path();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    // Links and folders are answered before the database is asked, because the lookup by path
    // would follow a link to its target.
    if (S_ISLNK(info.st_mode)) return std::vector<std::string>{"inode/symlink"};
    if (S_ISDIR(info.st_mode)) return std::vector<std::string>{"inode/directory"};
    const auto type = utiMimeFactsForPath(path);
    if (!type) return std::nullopt;
    std::vector<std::string> names{type->name};
    names.insert(names.end(), type->ancestors.begin(), type->ancestors.end());
    return names;
}

// Goes from the file's kind text to the kind, suffixes and MIME names of the extension's type, and
// stops at the first match. The texts are lower-cased here but `word` is not, so it must arrive in
// lower case.
bool UTIAssistant::utiInformationIncludesWord(const std::string& ext, const platform::URL& fileURL,
                                              const std::string& word, bool withAncestors) {
    // Applications are desktop entries and AppImages here, and bundles on disks
    // of the other platform.
    if (word == "app") return ext == "app" || ext == "desktop" || ext == "AppImage";
    const auto& substitutions = utiSubstitutions();
    const auto found = substitutions.find(word);
    const std::string substitute = found == substitutions.end() ? std::string() : found->second;

    const auto kind = utiLowerCased(kindStringForFile(fileURL));
    if (containsWholeWord(kind, word) || containsWholeWord(kind, substitute)) return true;

    // From here on the extension alone decides the type. If the database does not know it, the
    // kind text above was the only chance to match.
    const auto type = utiMimeFactsForExtension(ext);
    if (!type) return false;
    // The test is taken as a plain function pointer, so a lambda passed here must capture nothing.
    auto isWordOf = [&](const std::string& text, bool (*test)(const std::string&, const std::string&)) {
        const std::string lowered = withoutTypePrefixes(utiLowerCased(text));
        return test(lowered, word) || test(lowered, substitute);
    };
    if (type->kind && isWordOf(*type->kind, containsWholeWord)) return true;
    // Suffixes are compared whole, and the empty check keeps a missing substitute from matching.
    auto equals = [](const std::string& text, const std::string& wanted) { return !wanted.empty() && text == wanted; };
    for (const auto& suffix : type->suffixes) {
        if (isWordOf(suffix, equals)) return true;
    }
    std::vector<std::string> names{type->name};
    names.insert(names.end(), type->aliases.begin(), type->aliases.end());
    if (withAncestors) names.insert(names.end(), type->ancestors.begin(), type->ancestors.end());
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return isWordOf(name, namesMimeType); });
}

FileType fileType(const platform::URL& url) {
    const auto type = mimeFactsForFile(url);
    if (!type) return FileType::unknown;
    // HTML is text too, and a text class would hide it: the narrower classes first.
    if (conformsTo(*type, "text/html")) return FileType::web;
    if (conformsTo(*type, "application/pdf")) return FileType::pdf;
    // Ancestors count here, so a type with an "image/" name that inherits from text/plain is
    // classed as text and does not reach the image test.
    if (conformsTo(*type, "text/plain")) return FileType::text;
    if (isOfMediaClass(*type, {"video/", "audio/"})) return FileType::av;
    if (isOfMediaClass(*type, {"image/"})) return FileType::image;
    return FileType::unknown;
}

}  // namespace corvix
