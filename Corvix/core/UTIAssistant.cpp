#include "Corvix/core/UTIAssistant.h"

#include "Corvix/core/PreferenceKeys.h"

#include "platform/foundation/MimeDatabaseLock.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>
#include <QStringList>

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

// What the program uses of one MIME type, copied out of Qt's objects.
struct MimeFacts {
    std::string name;
    std::optional<std::string> kind;  // the description, first letter upper-cased
    std::vector<std::string> ancestors;
    std::vector<std::string> suffixes;
    std::vector<std::string> aliases;  // only those of the type's own media type
};

QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::vector<std::string> stdTexts(const QStringList& list) {
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(list.size()));
    for (const auto& text : list) texts.push_back(text.toStdString());
    return texts;
}

std::string_view mediaTypeOf(std::string_view name) { return name.substr(0, name.find('/')); }

// The database keeps old names of a type as aliases, some of another media type
// (application/pdf is also "image/pdf", the icon type "text/ico"). Such a name
// does not say what the file is, so a PDF must not count as an image for it.
std::vector<std::string> aliasesOfOwnMediaType(const QMimeType& type, const std::string& name) {
    std::vector<std::string> aliases;
    for (const auto& alias : type.aliases()) {
        std::string text = alias.toStdString();
        if (mediaTypeOf(text) == mediaTypeOf(name)) aliases.push_back(std::move(text));
    }
    return aliases;
}

// The database's comments are sentence fragments ("plain text document").
std::optional<std::string> kindText(const QMimeType& type) {
    QString comment = type.comment();
    if (comment.isEmpty()) return std::nullopt;
    if (!comment.front().isSurrogate()) comment[0] = comment.front().toUpper();
    return comment.toStdString();
}

// Qt serialises lookups in the database behind a lock of its own that the thread
// sanitizer cannot see; taking ours around each lookup costs no concurrency and
// makes the ordering visible. The kind cache's lock is never held here.
template <class Lookup>
std::optional<MimeFacts> mimeFacts(Lookup lookup) {
    const auto held = platform::lockMimeDatabase();
    const QMimeDatabase database;
    const QMimeType type = lookup(database);
    if (!type.isValid()) return std::nullopt;
    std::string name = type.name().toStdString();
    auto aliases = aliasesOfOwnMediaType(type, name);
    return MimeFacts{std::move(name), kindText(type), stdTexts(type.allAncestors()), stdTexts(type.suffixes()),
                     std::move(aliases)};
}

// The type the extension names by itself; none when the database knows no type for it.
std::optional<MimeFacts> mimeFactsForExtension(const std::string& extension) {
    return mimeFacts([&](const QMimeDatabase& database) {
        const auto type = database.mimeTypeForFile(qtText("file." + extension), QMimeDatabase::MatchExtension);
        return type.isDefault() ? QMimeType() : type;
    });
}

// The type of an existing file from its name and content; none when it is not there.
std::optional<MimeFacts> mimeFactsForFile(const platform::URL& url) {
    if (!url.isFileURL()) return std::nullopt;
    const auto path = url.path();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return mimeFacts([&](const QMimeDatabase& database) { return database.mimeTypeForFile(qtText(path)); });
}

// Letters and digits, and every byte of a character beyond ASCII, make up words.
bool isWordByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || std::isalnum(byte) != 0;
}

// Whether `word` stands in `text` with no letter or digit touching it on either side.
bool containsWholeWord(const std::string& text, const std::string& word) {
    if (word.empty()) return false;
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
    for (std::string_view mark : {"x-", "vnd."}) {
        if (subtype.starts_with(mark) && subtype.substr(mark.size()) == word) return true;
    }
    return false;
}

std::string lowerCased(std::string_view text) { return qtText(text).toLower().toStdString(); }

std::string withoutTypePrefixes(std::string text) {
    for (std::string_view prefix : {"com.apple.", "public."}) {
        if (text.starts_with(prefix)) text.erase(0, prefix.size());
    }
    return text;
}

bool conformsTo(const MimeFacts& type, std::string_view name) {
    return type.name == name || std::find(type.ancestors.begin(), type.ancestors.end(), name) != type.ancestors.end();
}

// True when the type or one of its ancestors is of a media class ("image/").
bool isOfMediaClass(const MimeFacts& type, std::initializer_list<std::string_view> classes) {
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

const std::map<std::string, std::string>& UTIAssistant::utiSubstitutions() {
    static const std::map<std::string, std::string> substitutions = {
        {"video", "movie"}, {"sound", "audio"}, {"music", "audio"}, {"app", "com.apple.application"}, {"pdf", "com.adobe.pdf"},
    };
    return substitutions;
}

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
    if (const auto type = mimeFactsForExtension(extension)) kind = type->kind;
    setKindStringCacheItem(extension, kind);
    return kind;
}

std::optional<std::string> UTIAssistant::finderKindStringForFile(const platform::URL& url) {
    const auto type = mimeFactsForFile(url);
    if (!type || !type->kind) return std::nullopt;
    const auto& kind = type->kind;
    if (const auto extension = url.pathExtension(); !extension.empty()) setKindStringCacheItem(extension, kind);
    return kind;
}

std::string UTIAssistant::kindStringForFile(const platform::URL& url) {
    if (Preferences::boolean(Preferences::Keys::useFinderKindField)) {
        return finderKindStringForFile(url).value_or(kDefaultKind);
    }
    if (auto kind = kindStringForExtension(url.pathExtension())) return *kind;
    return finderKindStringForFile(url).value_or(kDefaultKind);
}

std::optional<std::vector<std::string>> UTIAssistant::typeNamesForFile(const platform::URL& url) {
    if (!url.isFileURL()) return std::nullopt;
    const auto path = url.path();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    if (S_ISLNK(info.st_mode)) return std::vector<std::string>{"inode/symlink"};
    if (S_ISDIR(info.st_mode)) return std::vector<std::string>{"inode/directory"};
    const auto type = mimeFacts([&](const QMimeDatabase& database) { return database.mimeTypeForFile(qtText(path)); });
    if (!type) return std::nullopt;
    std::vector<std::string> names{type->name};
    names.insert(names.end(), type->ancestors.begin(), type->ancestors.end());
    return names;
}

bool UTIAssistant::utiInformationIncludesWord(const std::string& ext, const platform::URL& fileURL,
                                              const std::string& word, bool withAncestors) {
    // Applications are desktop entries and AppImages here, and bundles on disks
    // of the other platform.
    if (word == "app") return ext == "app" || ext == "desktop" || ext == "AppImage";
    const auto& substitutions = utiSubstitutions();
    const auto found = substitutions.find(word);
    const std::string substitute = found == substitutions.end() ? std::string() : found->second;

    const auto kind = lowerCased(kindStringForFile(fileURL));
    if (containsWholeWord(kind, word) || containsWholeWord(kind, substitute)) return true;

    const auto type = mimeFactsForExtension(ext);
    if (!type) return false;
    auto isWordOf = [&](const std::string& text, bool (*test)(const std::string&, const std::string&)) {
        const std::string lowered = withoutTypePrefixes(lowerCased(text));
        return test(lowered, word) || test(lowered, substitute);
    };
    if (type->kind && isWordOf(*type->kind, containsWholeWord)) return true;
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
    if (conformsTo(*type, "text/plain")) return FileType::text;
    if (isOfMediaClass(*type, {"video/", "audio/"})) return FileType::av;
    if (isOfMediaClass(*type, {"image/"})) return FileType::image;
    return FileType::unknown;
}

}  // namespace corvix
