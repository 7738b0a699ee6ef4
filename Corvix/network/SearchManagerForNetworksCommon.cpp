/*
 * Turns JSON message bytes into the request and reply headers, and errors back into reply bytes.
 * Both decoders share one parsing step that maps malformed text to an empty optional, then check
 * the fields they need, so bad input shows up as a missing header. An encoded error carries the
 * request's ID and a number but no wording; the text is looked up from the code.
 */
#include "Corvix/network/SearchManagerForNetworksCommon.h"

#include "platform/foundation/Json.h"

#include <limits>

namespace corvix {

namespace {

// Envelopes are flat: anything nested deeper than this is not a message of the
// protocol, and the parser stops early instead of building it.
constexpr std::size_t kMaxMessageDepth = 64;

std::optional<platform::Json> object(const platform::Data& message) {
    try {
        auto json = platform::parseJson(
            std::string_view(reinterpret_cast<const char*>(message.data()), message.size()), kMaxMessageDepth);
        // Valid JSON may still be an array or a bare number, such as [1]; the key lookups that
        // follow need an object.
        if (!json.is_object()) return std::nullopt;
        return json;
    } catch (const platform::Json::exception&) {
        return std::nullopt;
    }
}

// The pointer refers into `json`, so it must not outlive it; the decoders copy the strings out
// before their local object goes. An absent key and a non-string value both give null.
const std::string* textField(const platform::Json& json, const char* key) {
    const auto value = json.find(key);
    if (value == json.end() || !value->is_string()) return nullptr;
    return &value->get_ref<const std::string&>();
}

}  // namespace

std::optional<NetworkRequestHeader> NetworkRequestHeader::decode(const platform::Data& message) {
    const auto json = object(message);
    if (!json) return std::nullopt;
    const auto* route = textField(*json, "ROUTE");
    const auto* id = textField(*json, "ID");
    if (route == nullptr || id == nullptr) return std::nullopt;
    return NetworkRequestHeader{*route, *id};
}

std::optional<NetworkRequestResponseHeader> NetworkRequestResponseHeader::decode(const platform::Data& message) {
    const auto json = object(message);
    if (!json) return std::nullopt;
    const auto* id = textField(*json, "REPLYING_TO_ID");
    const auto code = json->find("errorCode");
    // 9001 passes, while 9001.0 and "9001" are refused.
    if (id == nullptr || code == json->end() || !code->is_number_integer()) return std::nullopt;
    // Without this check a code above the range of long, such as 9223372036854775808, would be
    // narrowed to a different number by get<long>().
    if (code->is_number_unsigned() && code->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<long>::max())) {
        return std::nullopt;
    }
    return NetworkRequestResponseHeader{*id, code->get<long>()};
}

std::string NetworkRequestError::description(long code) {
    switch (code) {
        case argumentPackageUnreadable:
            return "Argument package couldn't be read.";
        case sessionTimedOut:
            return "Search session has timed out. Please try the request again.";
        case invalidAuthorisationKey:
            return "Invalid authorisation key.";
        case internalError:
            return "Internal error.";
        case invalidArgument:
            return "Invalid argument.";
        case protocolVersionMismatch:
            return "Please make sure your running the newest versions of Quorvel on both this computer and your "
                   "paired device.";
        case userCanceled:
            return "User Canceled.";
        case tooManyIncorrectCodes:
            return "Too many incorrect codes. Please wait a minute, then try pairing again.";
        default:
            return "Unknown error id.";
    }
}

Error NetworkRequestError::nsError() const { return Error(kDomain, errorCode, description()); }

platform::Data NetworkRequestError::encoded() const {
    // The replace handler substitutes invalid UTF-8 in the ID; the default one would throw, and no
    // reply would be produced.
    return platform::dataFromString(platform::Json{{"REPLYING_TO_ID", REPLYING_TO_ID}, {"errorCode", errorCode}}.dump(
        -1, ' ', false, platform::Json::error_handler_t::replace));
}

}  // namespace corvix
