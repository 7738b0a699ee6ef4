/*
 * Turns each remote-search message into compact JSON bytes and back, with one decode() and
 * encoded() pair per type generated by two macros. Decoding runs through decodeWith, which parses
 * the bytes, reads the envelope keys and then the type's own keys through a FieldReader; the first
 * throw on that path becomes an empty optional, so a caller never sees a half-filled message.
 * Encoding starts from the envelope object, adds the type's own keys and serialises the result in
 * dataOf. A key name is spelled out in both the reader and the writer of its type, so the two must
 * change together.
 */
#include "Corvix/network/RemoteSearchMessages.h"

#include "platform/foundation/Json.h"

#include <limits>
#include <stdexcept>

namespace corvix {

namespace {

using platform::Json;

// Messages nest a few levels (sidebar trees a few more); anything deeper is not
// a message of the protocol.
constexpr std::size_t kMaxMessageDepth = 64;

struct DecodeFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the keys of one message object, throwing DecodeFailure at the first
// missing or mistyped one.
class FieldReader {
public:
    // Keeps a reference, so the JSON object must outlive the reader and whatever value(), find(),
    // array() and object() return from it.
    explicit FieldReader(const Json& json) : json_(json) {}

    const Json& value(const char* key) const {
        const auto found = json_.find(key);
        if (found == json_.end()) throw DecodeFailure(std::string("missing ") + key);
        return *found;
    }
    // Gives a null pointer for an absent key only; a key holding JSON null gives a pointer to that
    // null, which the caller must test for itself.
    const Json* find(const char* key) const {
        const auto found = json_.find(key);
        return found == json_.end() ? nullptr : &*found;
    }
    std::string text(const char* key) const { return textValue(value(key), key); }
    std::int64_t integer(const char* key) const { return integerValue(value(key), key); }
    bool boolean(const char* key) const {
        const auto& json = value(key);
        if (!json.is_boolean()) throw DecodeFailure(std::string("not a Boolean: ") + key);
        return json.get<bool>();
    }
    platform::Data data(const char* key) const { return dataValue(value(key), key); }
    const Json& array(const char* key) const {
        const auto& json = value(key);
        if (!json.is_array()) throw DecodeFailure(std::string("not a list: ") + key);
        return json;
    }
    const Json& object(const char* key) const {
        const auto& json = value(key);
        if (!json.is_object()) throw DecodeFailure(std::string("not an object: ") + key);
        return json;
    }
    // One element of the wrong type fails the whole list, and the error names the list's key and
    // not the element.
    std::vector<std::string> texts(const char* key) const {
        std::vector<std::string> out;
        for (const auto& element : array(key)) out.push_back(textValue(element, key));
        return out;
    }
    std::vector<std::int64_t> integers(const char* key) const {
        std::vector<std::int64_t> out;
        for (const auto& element : array(key)) out.push_back(integerValue(element, key));
        return out;
    }

    static std::string textValue(const Json& json, const char* key) {
        if (!json.is_string()) throw DecodeFailure(std::string("not a text: ") + key);
        return json.get<std::string>();
    }
    static std::int64_t integerValue(const Json& json, const char* key) {
        // Holds for signed and unsigned integers but not for a number parsed as floating point: 3
        // passes, 3.0 and 3.5 do not.
        if (!json.is_number_integer()) throw DecodeFailure(std::string("not an integer: ") + key);
        // The library stores a non-negative literal as unsigned 64-bit, which get<std::int64_t>()
        // would wrap: 9223372036854775807 passes, while 9223372036854775808 would come out as the
        // lowest negative value and is refused here.
        if (json.is_number_unsigned() &&
            json.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            throw DecodeFailure(std::string("integer out of range: ") + key);
        }
        return json.get<std::int64_t>();
    }
    static platform::Data dataValue(const Json& json, const char* key) {
        auto decoded = platform::base64Decode(textValue(json, key));
        if (!decoded) throw DecodeFailure(std::string("not Base64: ") + key);
        return std::move(*decoded);
    }

private:
    const Json& json_;
};

// Parses one message object and hands it to `read`; none on any failure.
template <class T, class Read>
std::optional<T> decodeWith(const platform::Data& message, Read read) {
    try {
        // This tree owns all that the FieldReader refers to, so `read` must copy what it keeps.
        // The view carries its length, so the bytes need no terminating zero.
        const Json json = platform::parseJson(
            std::string_view(reinterpret_cast<const char*>(message.data()), message.size()), kMaxMessageDepth);
        if (!json.is_object()) return std::nullopt;
        // Filled in place and returned only if `read` comes back normally, so a throw halfway
        // discards the fields already set. T must be default constructible.
        T value;
        read(FieldReader(json), value);
        return value;
    } catch (const std::exception&) {
        // Malformed JSON, a key missing or of the wrong type, a nested object
        // (sidebar node, search result) that does not read.
        return std::nullopt;
    }
}

platform::Data dataOf(const Json& json) {
    // No indent gives one line, and UTF-8 is written as it is. Text that is not valid UTF-8, such
    // as an odd file name, gets U+FFFD in place of the bad bytes; the library's default handler
    // would throw, and encoded() has no catch. Such text therefore does not come back unchanged.
    return platform::dataFromString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

template <class Request>
void readRequestFields(const FieldReader& reader, Request& request) {
    // The received route replaces the default that ROUTE starts with and is not compared with it,
    // so a successful decode does not prove that the message was sent for this type.
    request.ROUTE = reader.text("ROUTE");
    request.ID = reader.text("ID");
}

template <class Request>
Json requestJson(const Request& request) {
    return Json{{"ROUTE", request.ROUTE}, {"ID", request.ID}};
}

void readResponseFields(const FieldReader& reader, NetworkRequestResponseFields& response) {
    response.REPLYING_TO_ID = reader.text("REPLYING_TO_ID");
    const auto code = reader.integer("errorCode");
    // Matters where long has 32 bits, as on Windows: there 3000000000 is refused instead of being
    // cut to another code. With a 64-bit long neither test can be true.
    if (code < std::numeric_limits<long>::min() || code > std::numeric_limits<long>::max()) {
        throw DecodeFailure("errorCode out of range");
    }
    response.errorCode = static_cast<long>(code);
}

Json responseJson(const NetworkRequestResponseFields& response) {
    return Json{{"REPLYING_TO_ID", response.REPLYING_TO_ID}, {"errorCode", response.errorCode}};
}

Json diskJson(const AuthorizeRequest::Response::Disk& disk) {
    return Json{{"path", disk.path},
                {"name", disk.name},
                {"iconAsTIFF", platform::base64Encode(disk.iconAsTIFF)},
                {"wasLastUsedByUser", disk.wasLastUsedByUser}};
}

AuthorizeRequest::Response::Disk diskFrom(const Json& json) {
    if (!json.is_object()) throw DecodeFailure("disk is not an object");
    const FieldReader reader(json);
    // The values fill Disk in the order its members are declared. path and name are both texts, so
    // swapping those members would compile and exchange the two silently.
    return {reader.text("path"), reader.text("name"), reader.data("iconAsTIFF"), reader.boolean("wasLastUsedByUser")};
}

}  // namespace

// Defines decode() and encoded() of a request type whose own keys `readOwn`
// reads and `writeOwn` writes.
#define QUORVEL_REQUEST_CODING(Type, readOwn, writeOwn)                                          \
    std::optional<Type> Type::decode(const platform::Data& message) {                            \
        return decodeWith<Type>(message, [](const FieldReader& fields_, Type& decoded_) {        \
            readRequestFields(fields_, decoded_);                                                \
            readOwn(fields_, decoded_);                                                          \
        });                                                                                      \
    }                                                                                            \
    platform::Data Type::encoded() const {                                                       \
        Json encoded_ = requestJson(*this);                                                      \
        writeOwn(*this, encoded_);                                                               \
        return dataOf(encoded_);                                                                 \
    }

// Differs from the request pair in the envelope alone. Own keys that readOwn demands are demanded
// of error replies too, so a reply with just the envelope keys decodes as EmptyRequestResponse or
// RedeemPairingKeyRequest::Response but as no other response type here. In both macros a comma in
// a lambda body must stand inside parentheses, because braces and square brackets do not keep the
// preprocessor from splitting the argument there.
#define QUORVEL_RESPONSE_CODING(Type, readOwn, writeOwn)                                         \
    std::optional<Type> Type::decode(const platform::Data& message) {                            \
        return decodeWith<Type>(message, [](const FieldReader& fields_, Type& decoded_) {        \
            readResponseFields(fields_, decoded_);                                               \
            readOwn(fields_, decoded_);                                                          \
        });                                                                                      \
    }                                                                                            \
    platform::Data Type::encoded() const {                                                       \
        Json encoded_ = responseJson(*this);                                                     \
        writeOwn(*this, encoded_);                                                               \
        return dataOf(encoded_);                                                                 \
    }

namespace {
// Generic in the message type, so the same pair serves requests and responses without keys of
// their own; the envelope keys are still read and required.
constexpr auto readNothing = [](const FieldReader&, auto&) {};
constexpr auto writeNothing = [](const auto&, Json&) {};
}  // namespace

QUORVEL_RESPONSE_CODING(EmptyRequestResponse, readNothing, writeNothing)

// Pairing and authorisation.

QUORVEL_REQUEST_CODING(
    RedeemPairingKeyRequest,
    [](const FieldReader& reader, RedeemPairingKeyRequest& value) {
        value.remoteClientUUID = reader.text("remoteClientUUID");
        // Text and not a number, so a leading zero survives: 012345678 stays nine characters long.
        // Neither length nor digits are checked here.
        value.key = reader.text("key");
    },
    [](const RedeemPairingKeyRequest& value, Json& json) {
        json["remoteClientUUID"] = value.remoteClientUUID;
        json["key"] = value.key;
    })

QUORVEL_RESPONSE_CODING(
    RedeemPairingKeyRequest::Response,
    [](const FieldReader& reader, RedeemPairingKeyRequest::Response& value) {
        // A missing or null token is no failure: error replies have none.
        const auto* token = reader.find("authToken");
        if (token != nullptr && !token->is_null()) value.authToken = FieldReader::textValue(*token, "authToken");
    },
    [](const RedeemPairingKeyRequest::Response& value, Json& json) {
        // An empty but present token is written too and comes back as present; only an absent one
        // leaves the key out.
        if (value.authToken) json["authToken"] = *value.authToken;
    })

QUORVEL_REQUEST_CODING(PleasePresentKeyForUser, readNothing, writeNothing)

QUORVEL_REQUEST_CODING(
    ChallengeRequest,
    [](const FieldReader& reader, ChallengeRequest& value) { value.remoteClientUUID = reader.text("remoteClientUUID"); },
    [](const ChallengeRequest& value, Json& json) { json["remoteClientUUID"] = value.remoteClientUUID; })

QUORVEL_RESPONSE_CODING(
    ChallengeRequest::Response,
    [](const FieldReader& reader, ChallengeRequest::Response& value) { value.nonce = reader.data("nonce"); },
    [](const ChallengeRequest::Response& value, Json& json) { json["nonce"] = platform::base64Encode(value.nonce); })

QUORVEL_REQUEST_CODING(
    AuthorizeRequest,
    [](const FieldReader& reader, AuthorizeRequest& value) {
        value.remoteClientUUID = reader.text("remoteClientUUID");
        value.proof = reader.data("proof");
        value.protocolVersion = reader.integer("protocolVersion");
    },
    [](const AuthorizeRequest& value, Json& json) {
        json["remoteClientUUID"] = value.remoteClientUUID;
        json["proof"] = platform::base64Encode(value.proof);
        json["protocolVersion"] = value.protocolVersion;
    })

QUORVEL_RESPONSE_CODING(
    AuthorizeRequest::Response,
    [](const FieldReader& reader, AuthorizeRequest::Response& value) {
        value.computerIconAsTIFF = reader.data("computerIconAsTIFF");
        // One bad disk fails the whole reply; the list is not shortened to the readable ones. An
        // empty list is accepted.
        for (const auto& disk : reader.array("disks")) value.disks.push_back(diskFrom(disk));
        for (const auto& node : reader.array("sideBarNodes")) {
            value.sideBarNodes.push_back(SidebarNodeForTransmission::fromJson(node));
        }
        value.remoteStripts = reader.texts("remoteStripts");
    },
    [](const AuthorizeRequest::Response& value, Json& json) {
        json["computerIconAsTIFF"] = platform::base64Encode(value.computerIconAsTIFF);
        // Starts as an explicit list because a default Json is null: with no disks the reply must
        // hold [], as array() refuses null. The node list below starts the same way for the same
        // reason.
        Json diskList = Json::array();
        for (const auto& disk : value.disks) diskList.push_back(diskJson(disk));
        json["disks"] = std::move(diskList);
        Json nodes = Json::array();
        for (const auto& node : value.sideBarNodes) nodes.push_back(node.json());
        json["sideBarNodes"] = std::move(nodes);
        json["remoteStripts"] = value.remoteStripts;
    })

// Searches.

QUORVEL_RESPONSE_CODING(
    SearchStartResponse, [](const FieldReader& reader, SearchStartResponse& value) { value.id = reader.text("id"); },
    [](const SearchStartResponse& value, Json& json) { json["id"] = value.id; })

QUORVEL_REQUEST_CODING(
    StartTextSearchRequest,
    [](const FieldReader& reader, StartTextSearchRequest& value) {
        value.text = reader.text("text");
        value.diskPaths = reader.texts("diskPaths");
    },
    [](const StartTextSearchRequest& value, Json& json) {
        json["text"] = value.text;
        json["diskPaths"] = value.diskPaths;
    })

QUORVEL_REQUEST_CODING(
    StartSidebarItemSearchRequest,
    [](const FieldReader& reader, StartSidebarItemSearchRequest& value) {
        // [2,0] becomes {2, 0}. A negative entry such as -1 passes as well, since only the type
        // and the 64-bit range are tested, so whoever follows the path must check the bounds.
        value.itemIndex = reader.integers("itemIndes");
        value.diskPaths = reader.texts("diskPaths");
    },
    [](const StartSidebarItemSearchRequest& value, Json& json) {
        json["itemIndes"] = value.itemIndex;
        json["diskPaths"] = value.diskPaths;
    })

QUORVEL_REQUEST_CODING(
    StartFolderContentSearchRequest,
    [](const FieldReader& reader, StartFolderContentSearchRequest& value) {
        // Parsed at decode time, so a malformed identifier fails here with the message; the
        // fileUUID of the download and hash requests stays plain text and gets no such check in
        // decode().
        const auto id = platform::UUID::fromString(reader.text("folderToShow"));
        if (!id) throw DecodeFailure("folderToShow is no UUID");
        value.folderToShow = *id;
    },
    [](const StartFolderContentSearchRequest& value, Json& json) {
        json["folderToShow"] = value.folderToShow.uuidString();
    })

QUORVEL_REQUEST_CODING(PollForResultsRequest, readNothing, writeNothing)

QUORVEL_RESPONSE_CODING(
    PollForResultsRequest::Response,
    [](const FieldReader& reader, PollForResultsRequest::Response& value) {
        value.searchFinished = reader.boolean("searchFinished");
        for (const auto& item : reader.array("items")) value.items.push_back(item.get<SearchResult>());
    },
    [](const PollForResultsRequest::Response& value, Json& json) {
        json["searchFinished"] = value.searchFinished;
        Json itemList = Json::array();
        // Parentheses matter: Json{item} can be taken as a list of one element.
        for (const auto& item : value.items) itemList.push_back(Json(item));
        json["items"] = std::move(itemList);
    })

QUORVEL_REQUEST_CODING(StopRequest, readNothing, writeNothing)

// Icons, files and scripts.

QUORVEL_REQUEST_CODING(
    IconsRequest,
    [](const FieldReader& reader, IconsRequest& value) { value.extensions = reader.texts("extensions"); },
    [](const IconsRequest& value, Json& json) { json["extensions"] = value.extensions; })

QUORVEL_RESPONSE_CODING(
    IconsRequest::Response,
    [](const FieldReader& reader, IconsRequest::Response& value) {
        for (const auto& [name, icon] : reader.object("icons").items()) {
            value.icons[name] = FieldReader::dataValue(icon, "icons");
        }
    },
    [](const IconsRequest::Response& value, Json& json) {
        // An explicit object, so that no icons give {} and not null, which object() would refuse
        // on the other side.
        Json iconMap = Json::object();
        for (const auto& [name, icon] : value.icons) iconMap[name] = platform::base64Encode(icon);
        json["icons"] = std::move(iconMap);
    })

QUORVEL_REQUEST_CODING(
    DownloadFileRequest,
    [](const FieldReader& reader, DownloadFileRequest& value) { value.fileUUID = reader.text("fileUUID"); },
    [](const DownloadFileRequest& value, Json& json) { json["fileUUID"] = value.fileUUID; })

QUORVEL_REQUEST_CODING(
    CalculateHashesRequest,
    [](const FieldReader& reader, CalculateHashesRequest& value) { value.fileUUID = reader.text("fileUUID"); },
    [](const CalculateHashesRequest& value, Json& json) { json["fileUUID"] = value.fileUUID; })

QUORVEL_RESPONSE_CODING(
    CalculateHashesRequest::Response,
    [](const FieldReader& reader, CalculateHashesRequest::Response& value) {
        // Digest names are not compared with kRemoteDigestKeys and the digits are not checked: an
        // unknown name is kept, and a user of the map must allow for a missing one.
        for (const auto& [name, digest] : reader.object("results").items()) {
            value.results[name] = FieldReader::textValue(digest, "results");
        }
    },
    [](const CalculateHashesRequest::Response& value, Json& json) { json["results"] = value.results; })

QUORVEL_REQUEST_CODING(
    CancelDownloadRequest,
    [](const FieldReader& reader, CancelDownloadRequest& value) { value.fileUUID = reader.text("fileUUID"); },
    [](const CancelDownloadRequest& value, Json& json) { json["fileUUID"] = value.fileUUID; })

QUORVEL_REQUEST_CODING(
    PerformRemoteScript,
    [](const FieldReader& reader, PerformRemoteScript& value) { value.scriptName = reader.text("scriptName"); },
    [](const PerformRemoteScript& value, Json& json) { json["scriptName"] = value.scriptName; })

}  // namespace corvix
