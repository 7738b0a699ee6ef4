/*
 * Turns the description of an index into JSON text and back. jsonText() leaves out optionals
 * without a value, and fromJSONText() looks fields up by key, so their order is free and unknown
 * keys are ignored. JSON that cannot be parsed, a missing required field or an unknown mode ends
 * in one kind of error, carrying the data-corrupted code and the reason.
 */
#include "Corvix/contentindex/ContentIndexDocumentInfo.h"

#include "Corvix/core/Error.h"
#include "platform/foundation/Json.h"

namespace corvix {

// A switch and not a cast, so a number read from a file cannot become a mode that does not exist:
// 3 gives none.
std::optional<ContentIndexMode> contentIndexMode(std::int64_t rawValue) {
    switch (rawValue) {
    case 0: return ContentIndexMode::off;
    case 1: return ContentIndexMode::textDocuments;
    case 2: return ContentIndexMode::ocrAndTextDocuments;
    default: return std::nullopt;
    }
}

std::string ContentIndexDocumentInfo::jsonText() const {
    platform::Json object = platform::Json::object();
    if (suggestedTarget) object["suggestedTarget"] = *suggestedTarget;
    object["lastUpdated"] = lastUpdated;
    if (numberOfFSItems) object["numberOfFSItems"] = *numberOfFSItems;
    // Stored as a number, which contentIndexMode() maps back when the text is read.
    object["lastIndexMode"] = static_cast<int>(lastIndexMode);
    object["isDirty"] = isDirty;
    if (diskKey) object["diskKey"] = *diskKey;
    if (lastUpdateStarted) object["lastUpdateStarted"] = *lastUpdateStarted;
    return object.dump();
}

ContentIndexDocumentInfo ContentIndexDocumentInfo::fromJSONText(std::string_view text) {
    // Builds the error without throwing it, so each caller throws at the place of the failure.
    auto corrupted = [](const std::string& why) {
        return Error(kErrorDomain, kDataCorruptedCode, "The index description is damaged: " + why);
    };
    try {
        const platform::Json object = platform::parseJson(text);
        if (!object.is_object()) throw corrupted("not an object");
        ContentIndexDocumentInfo info;
        // Absent and null optionals both read as none, as the other encoder's files have it.
        auto optionalField = [&](const char* key) -> const platform::Json* {
            // The pointer leads into the parsed object and is good only as long as that object
            // lives.
            auto found = object.find(key);
            return found == object.end() || found->is_null() ? nullptr : &*found;
        };
        // Only a missing key is refused here; a null is returned like any value and left to the
        // caller's type check or conversion.
        auto requiredField = [&](const char* key) -> const platform::Json& {
            auto found = object.find(key);
            if (found == object.end()) throw corrupted(std::string("no \"") + key + "\"");
            return *found;
        };
        if (auto* target = optionalField("suggestedTarget")) info.suggestedTarget = target->get<platform::URL>();
        info.lastUpdated = requiredField("lastUpdated").get<platform::Date>();
        if (auto* count = optionalField("numberOfFSItems")) {
            // Checked before the conversion, so a value such as 1.5 is refused with the field's
            // name in the message.
            if (!count->is_number_integer()) throw corrupted("\"numberOfFSItems\" is no integer");
            info.numberOfFSItems = count->get<std::int64_t>();
        }
        const platform::Json& mode = requiredField("lastIndexMode");
        if (!mode.is_number_integer()) throw corrupted("\"lastIndexMode\" is no integer");
        // Mapped from the full 64-bit number, so a large value is not cut down to a valid mode
        // first.
        const auto parsedMode = contentIndexMode(mode.get<std::int64_t>());
        if (!parsedMode) throw corrupted("unknown index mode " + mode.dump());
        info.lastIndexMode = *parsedMode;
        const platform::Json& dirty = requiredField("isDirty");
        if (!dirty.is_boolean()) throw corrupted("\"isDirty\" is no Boolean");
        info.isDirty = dirty.get<bool>();
        if (auto* key = optionalField("diskKey")) info.diskKey = key->get<std::string>();
        if (auto* started = optionalField("lastUpdateStarted")) info.lastUpdateStarted = started->get<platform::Date>();
        return info;
    } catch (const platform::Json::exception& error) {
        // Failures of the JSON library, in parsing or in converting a field, leave as the same
        // damaged-description error with the library's text as the reason.
        throw corrupted(error.what());
    }
}

}  // namespace corvix
