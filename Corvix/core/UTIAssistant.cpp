#include "Corvix/core/UTIAssistant.h"

#include "Corvix/core/PreferenceKeys.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace corvix {
namespace {
constexpr const char* kDefaultKind = "Document";

QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string stdText(const QString& text) { return text.toStdString(); }

// The type the extension names by itself; none when the database knows no type for it.
std::optional<QMimeType> mimeTypeForExtension(const std::string& extension) {
    const QMimeDatabase database;
    const auto type = database.mimeTypeForFile(qtText("file." + extension), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return std::nullopt;
    return type;
}

// The type of an existing file from its content and name; none when it is not there.
std::optional<QMimeType> mimeTypeForFile(const platform::URL& url) {
    if (!url.isFileURL()) return std::nullopt;
    const auto path = url.path();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    const QMimeDatabase database;
    const auto type = database.mimeTypeForFile(qtText(path));
    if (!type.isValid()) return std::nullopt;
    return type;
}

// The description with its first letter upper-cased: the database's comments are
// sentence fragments ("plain text document").
std::optional<std::string> kindText(const QMimeType& type) {
    QString comment = type.comment();
    if (comment.isEmpty()) return std::nullopt;
    if (!comment.front().isSurrogate()) comment[0] = comment.front().toUpper();
    return stdText(comment);
}

bool contains(const std::string& text, const std::string& word) {
    return !word.empty() && text.find(word) != std::string::npos;
}

std::string lowerCased(const QString& text) { return stdText(text.toLower()); }

std::string withoutTypePrefixes(std::string text) {
    for (std::string_view prefix : {"com.apple.", "public."}) {
        if (text.starts_with(prefix)) text.erase(0, prefix.size());
    }
    return text;
}

bool conformsTo(const QMimeType& type, std::string_view name) {
    const auto qtName = qtText(name);
    return type.name() == qtName || type.inherits(qtName);
}
// True when the type or one of its ancestors is of a media class ("image/").
bool isOfMediaClass(const QMimeType& type, std::initializer_list<std::string_view> classes) {
    auto names = type.allAncestors();
    names.prepend(type.name());
    for (const auto& name : names) {
        const auto text = stdText(name);
        for (auto prefix : classes) {
            if (text.starts_with(prefix)) return true;
        }
    }
    return false;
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
    if (const auto type = mimeTypeForExtension(extension)) kind = kindText(*type);
    setKindStringCacheItem(extension, kind);
    return kind;
}

std::optional<std::string> UTIAssistant::finderKindStringForFile(const platform::URL& url) {
    const auto type = mimeTypeForFile(url);
    if (!type) return std::nullopt;
    auto kind = kindText(*type);
    if (!kind) return std::nullopt;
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

bool UTIAssistant::utiInformationIncludesWord(const std::string& ext, const platform::URL& fileURL,
                                              const std::string& word) {
    // Applications are desktop entries and AppImages here, and bundles on disks
    // of the other platform.
    if (word == "app") return ext == "app" || ext == "desktop" || ext == "AppImage";
    const auto& substitutions = utiSubstitutions();
    const auto found = substitutions.find(word);
    const std::string substitute = found == substitutions.end() ? std::string() : found->second;

    const auto kind = lowerCased(qtText(kindStringForFile(fileURL)));
    if (contains(kind, word) || contains(kind, substitute)) return true;

    const auto type = mimeTypeForExtension(ext);
    if (!type) return false;
    std::vector<std::string> texts;
    for (const auto& ancestor : type->allAncestors()) texts.push_back(lowerCased(ancestor));
    texts.push_back(lowerCased(type->comment()));
    for (const auto& suffix : type->suffixes()) texts.push_back(lowerCased(suffix));
    texts.push_back(lowerCased(type->name()));
    for (const auto& alias : type->aliases()) texts.push_back(lowerCased(alias));
    for (auto& text : texts) {
        text = withoutTypePrefixes(std::move(text));
        if (contains(text, word) || contains(text, substitute)) return true;
    }
    return false;
}

FileType fileType(const platform::URL& url) {
    const auto type = mimeTypeForFile(url);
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
