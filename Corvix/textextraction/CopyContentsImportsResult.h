#pragma once
// The reply record of the copy-contents request: the text of a file, or its
// picture, or why neither could be had. It travels as a keyed archive (an
// archived dictionary, platform/xpc/Archive.h) that names its class, so that a
// receiver decodes only a record it has mapped to its own class.

#include "Corvix/core/Error.h"
#include "platform/foundation/Data.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvix {

class CopyContentsImportsResult {
public:
    // The class name the service writes into the archive.
    static constexpr const char* kArchivedClassName = "Wordsift.CopyContentsImportsResult";
    static constexpr bool supportsSecureCoding = true;

    CopyContentsImportsResult(std::optional<Error> error, std::optional<std::string> text,
                              std::optional<platform::Data> image);

    const std::optional<Error>& error() const { return error_; }
    const std::optional<std::string>& text() const { return text_; }
    // A PNG picture, for an image file that has no text importer.
    const std::optional<platform::Data>& image() const { return image_; }

    // The archive: the class name, then "error", "text", "image" for the fields
    // that are present. Empty data (no error) when it cannot be made.
    platform::Data encodedData() const;

    // The record of an archive whose class name the caller maps to this class
    // (`mappedClassName`); none for empty or damaged data, another class name or
    // a field of the wrong type. A missing field stays none.
    static std::optional<CopyContentsImportsResult> decode(const platform::Data& archive,
                                                           std::string_view mappedClassName);

private:
    std::optional<Error> error_;
    std::optional<std::string> text_;
    std::optional<platform::Data> image_;
};

}  // namespace corvix
