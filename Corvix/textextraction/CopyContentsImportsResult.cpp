/*
 * Turns a reply record into an archived dictionary and back. encodedData() writes the class name
 * and then only the fields that are set; decode() checks the class name before looking at any
 * field, and reads an absent key as an absent value. The error is nested as a dictionary of its
 * own, handled by the two helpers. Both directions share the key constants, so a changed key makes
 * older archives unreadable.
 */
#include "Corvix/textextraction/CopyContentsImportsResult.h"

#include "platform/xpc/Archive.h"

namespace corvix {
namespace {

using platform::xpc::Value;

constexpr const char* kClassKey = "$class";
constexpr const char* kErrorKey = "error";
constexpr const char* kTextKey = "text";
constexpr const char* kImageKey = "image";

Value errorValue(const Error& error) {
    Value value = Value::dictionary();
    value.set("domain", error.domain());
    value.set("code", static_cast<std::int64_t>(error.code()));
    value.set("description", error.localizedDescription());
    return value;
}

// Needs all three entries with the right kinds; a partly filled error gives none.
std::optional<Error> errorFrom(const Value& value) {
    const auto stringAt = [&value](const char* key) -> const std::string* {
        const auto* field = value.find(key);
        return field ? field->stringValue() : nullptr;
    };
    const auto* domain = stringAt("domain");
    const auto* codeField = value.find("code");
    const auto code = codeField ? codeField->int64Value() : std::nullopt;
    const auto* description = stringAt("description");
    if (!domain || !code || !description) return std::nullopt;
    return Error(*domain, static_cast<long>(*code), *description);
}

}  // namespace

CopyContentsImportsResult::CopyContentsImportsResult(std::optional<Error> error, std::optional<std::string> text,
                                                     std::optional<platform::Data> image)
    : error_(std::move(error)), text_(std::move(text)), image_(std::move(image)) {}

platform::Data CopyContentsImportsResult::encodedData() const {
    Value root = Value::dictionary();
    root.set(kClassKey, kArchivedClassName);
    // An absent field gets no key at all, which decode() tells apart from an empty text.
    if (error_) root.set(kErrorKey, errorValue(*error_));
    if (text_) root.set(kTextKey, *text_);
    if (image_) root.set(kImageKey, *image_);
    return platform::xpc::archive(root).value_or(platform::Data{});
}

std::optional<CopyContentsImportsResult> CopyContentsImportsResult::decode(const platform::Data& archive,
                                                                           std::string_view mappedClassName) {
    const auto root = platform::xpc::unarchive(archive);
    if (!root || !root->dictionaryValue()) return std::nullopt;
    const auto* className = root->find(kClassKey);
    // The match is exact, so for archives made by encodedData() the caller has to pass
    // kArchivedClassName.
    if (!className || !className->stringValue() || *className->stringValue() != mappedClassName) return std::nullopt;

    std::optional<Error> error;
    if (const auto* value = root->find(kErrorKey)) {
        error = errorFrom(*value);
        // A damaged error rejects the whole record; dropping just the error would make a failed
        // request look like one without an error.
        if (!error) return std::nullopt;
    }
    std::optional<std::string> text;
    if (const auto* value = root->find(kTextKey)) {
        if (!value->stringValue()) return std::nullopt;
        text = *value->stringValue();
    }
    std::optional<platform::Data> image;
    if (const auto* value = root->find(kImageKey)) {
        if (!value->dataValue()) return std::nullopt;
        image = *value->dataValue();
    }
    return CopyContentsImportsResult(std::move(error), std::move(text), std::move(image));
}

}  // namespace corvix
