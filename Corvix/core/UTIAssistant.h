#pragma once
// Kind texts of files and the test of a file's type against a kind word of a
// query ("image", "movie", "pdf"), from the shared MIME database
// (shared-mime-info), cached per extension; and the coarse class of a file that
// chooses its preview. Any thread.

#include "Corvix/core/Locks.h"
#include "platform/foundation/URL.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvix {

class UTIAssistant {
public:
    static UTIAssistant& shared();
    UTIAssistant() = default;

    // The file's kind text, never empty: with the setting "useFinderKindField" the
    // file's own type description, else the extension's kind, else the file's
    // description; "Document" when neither can be had.
    std::string kindStringForFile(const platform::URL& url);
    // The kind text of a file-name extension (its MIME type's description, first
    // letter upper-cased); none for an empty or unknown extension. Cached,
    // absence included.
    std::optional<std::string> kindStringForExtension(const std::string& extension);
    // The description of the file's type as its content and name tell it; none when
    // the file cannot be read. Stores the text as the kind of the file's extension.
    std::optional<std::string> finderKindStringForFile(const platform::URL& url);
    // Whether the query word (or the word that stands for it) is a whole word of
    // the file's kind or of its type's description ("source" is no word of
    // "resource"), one of the type's extensions, or one of its or its ancestors'
    // MIME names, whole or by the part after the "/" (with or without a leading
    // "x-" or "vnd."), so "text" is not the ODT type "…opendocument.text". Old
    // names of the type under another media type ("image/pdf" for PDF) are not
    // among its MIME names. Without `withAncestors` the types it inherits from are
    // not read: for a kind whose own test decides what inheritance gives.
    bool utiInformationIncludesWord(const std::string& ext, const platform::URL& fileURL, const std::string& word,
                                    bool withAncestors = true);

    // The item's MIME type as its name and content tell it, then every type it
    // inherits from ("image/png", ..., "application/octet-stream"): the type
    // identifier and its conformances. A folder is "inode/directory", a symbolic
    // link (not followed) "inode/symlink". None when the item cannot be read.
    std::optional<std::vector<std::string>> typeNamesForFile(const platform::URL& url);

    // Query word -> a second word that counts as a match too.
    static const std::map<std::string, std::string>& utiSubstitutions();

private:
    std::optional<std::optional<std::string>> kindStringCacheItem(const std::string& extension) const;
    void setKindStringCacheItem(const std::string& extension, std::optional<std::string> kind);

    Locked<std::unordered_map<std::string, std::optional<std::string>>> kindStringCache_;
};

// The coarse class of a file, for the choice of a preview.
enum class FileType { image, text, av, web, pdf, unknown };

// The class of the file's type; unknown for folders, unreadable files and types of
// no class. A type of two classes takes the first of web, pdf, text, av, image.
FileType fileType(const platform::URL& url);

}  // namespace corvix
