#pragma once
// Every message of the remote-search protocol, for both directions: a paired
// device's requests and this computer's replies. Each is one flat JSON object
// beside the envelope keys of SearchManagerForNetworksCommon.h ("ROUTE" and
// "ID" in a request, "REPLYING_TO_ID" and "errorCode" in a reply).
//
// decode() gives none when the bytes are not one JSON object, or when a key
// of the type is missing or holds the wrong JSON type (a fractional number
// where an integer belongs, Data that is not Base64, a "folderToShow" that is
// no UUID). Unknown keys are ignored. Values are not judged beyond their type:
// that is the handlers' work. encoded() writes every key (an absent
// "authToken" is left out) and cannot fail. Plain values: any thread.
//
// Two keys keep the spelling peers already use: the sidebar index path travels
// as "itemIndes", and the SHA-224 digest as "sha244".

#include "Corvix/network/SearchManagerForNetworksCommon.h"
#include "Corvix/search/SearchResult.h"
#include "Corvix/sidebar/SidebarNode.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/UUID.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

// The key of each digest in a CalculateHashesRequest reply, in the order the
// digests are listed.
inline constexpr std::array<const char*, 7> kRemoteDigestKeys = {"md4",    "md5",    "sha1",  "sha244",
                                                                 "sha256", "sha384", "sha512"};

// The reply keys every response type carries.
struct NetworkRequestResponseFields {
    std::string REPLYING_TO_ID;
    long errorCode = 0;
    bool operator==(const NetworkRequestResponseFields&) const = default;
};

// Declares the decode and encode pair of one message type.
#define QUORVEL_REMOTE_MESSAGE(Type)                                   \
    static std::optional<Type> decode(const platform::Data& message); \
    platform::Data encoded() const;                                    \
    bool operator==(const Type&) const = default

// A reply with no keys of its own.
struct EmptyRequestResponse : NetworkRequestResponseFields {
    QUORVEL_REMOTE_MESSAGE(EmptyRequestResponse);
};

// The request keys; `ROUTE` starts as the type's route name.
template <const char* Route>
struct NetworkRequestFields {
    static constexpr const char* _ROUTE = Route;
    std::string ROUTE = Route;
    std::string ID;
    bool operator==(const NetworkRequestFields&) const = default;
};

namespace routes {
inline constexpr char RedeemPairingKeyRequest[] = "RedeemPairingKeyRequest";
inline constexpr char PleasePresentKeyForUser[] = "PleasePresentKeyForUser";
inline constexpr char ChallengeRequest[] = "ChallengeRequest";
inline constexpr char AuthorizeRequest[] = "AuthorizeRequest";
inline constexpr char StartTextSearchRequest[] = "StartTextSearchRequest";
inline constexpr char StartSidebarItemSearchRequest[] = "StartSidebarItemSearchRequest";
inline constexpr char StartFolderContentSearchRequest[] = "StartFolderContentSearchRequest";
inline constexpr char PollForResultsRequest[] = "PollForResultsRequest";
inline constexpr char StopRequest[] = "StopRequest";
inline constexpr char IconsRequest[] = "IconsRequest";
inline constexpr char DownloadFileRequest[] = "DownloadFileRequest";
inline constexpr char CalculateHashesRequest[] = "CalculateHashesRequest";
inline constexpr char CancelDownloadRequest[] = "CancelDownloadRequest";
inline constexpr char PerformRemoteScript[] = "PerformRemoteScript";
}  // namespace routes

// Every route, in the order the server registers them.
inline constexpr std::array<const char*, 14> kRemoteSearchRoutes = {
    routes::RedeemPairingKeyRequest,       routes::PleasePresentKeyForUser,
    routes::ChallengeRequest,              routes::AuthorizeRequest,
    routes::StartTextSearchRequest,        routes::StartSidebarItemSearchRequest,
    routes::StartFolderContentSearchRequest, routes::PollForResultsRequest,
    routes::StopRequest,                   routes::IconsRequest,
    routes::DownloadFileRequest,           routes::CalculateHashesRequest,
    routes::CancelDownloadRequest,         routes::PerformRemoteScript,
};

// --- Pairing and authorisation ---

struct RedeemPairingKeyRequest : NetworkRequestFields<routes::RedeemPairingKeyRequest> {
    std::string remoteClientUUID;
    std::string key;  // the nine digits, without blanks
    struct Response : NetworkRequestResponseFields {
        std::optional<std::string> authToken;  // present on success only
        QUORVEL_REMOTE_MESSAGE(Response);
    };
    QUORVEL_REMOTE_MESSAGE(RedeemPairingKeyRequest);
};

struct PleasePresentKeyForUser : NetworkRequestFields<routes::PleasePresentKeyForUser> {
    using Response = EmptyRequestResponse;
    QUORVEL_REMOTE_MESSAGE(PleasePresentKeyForUser);
};

struct ChallengeRequest : NetworkRequestFields<routes::ChallengeRequest> {
    std::string remoteClientUUID;
    struct Response : NetworkRequestResponseFields {
        platform::Data nonce;
        QUORVEL_REMOTE_MESSAGE(Response);
    };
    QUORVEL_REMOTE_MESSAGE(ChallengeRequest);
};

struct AuthorizeRequest : NetworkRequestFields<routes::AuthorizeRequest> {
    std::string remoteClientUUID;
    platform::Data proof;
    std::int64_t protocolVersion = 0;
    struct Response : NetworkRequestResponseFields {
        struct Disk {
            std::string path;
            std::string name;
            platform::Data iconAsTIFF;
            bool wasLastUsedByUser = false;
            bool operator==(const Disk&) const = default;
        };
        platform::Data computerIconAsTIFF;
        std::vector<Disk> disks;
        std::vector<SidebarNodeForTransmission> sideBarNodes;
        std::vector<std::string> remoteStripts;  // the key is spelled so
        QUORVEL_REMOTE_MESSAGE(Response);
    };
    QUORVEL_REMOTE_MESSAGE(AuthorizeRequest);
};

// --- Searches ---

// The reply to the three search starts.
struct SearchStartResponse : NetworkRequestResponseFields {
    std::string id;  // the session's identifier
    QUORVEL_REMOTE_MESSAGE(SearchStartResponse);
};

struct StartTextSearchRequest : NetworkRequestFields<routes::StartTextSearchRequest> {
    std::string text;
    std::vector<std::string> diskPaths;
    using Response = SearchStartResponse;
    QUORVEL_REMOTE_MESSAGE(StartTextSearchRequest);
};

struct StartSidebarItemSearchRequest : NetworkRequestFields<routes::StartSidebarItemSearchRequest> {
    std::vector<std::int64_t> itemIndex;  // travels as "itemIndes"
    std::vector<std::string> diskPaths;
    using Response = SearchStartResponse;
    QUORVEL_REMOTE_MESSAGE(StartSidebarItemSearchRequest);
};

struct StartFolderContentSearchRequest : NetworkRequestFields<routes::StartFolderContentSearchRequest> {
    platform::UUID folderToShow;
    using Response = SearchStartResponse;
    QUORVEL_REMOTE_MESSAGE(StartFolderContentSearchRequest);
};

struct PollForResultsRequest : NetworkRequestFields<routes::PollForResultsRequest> {
    struct Response : NetworkRequestResponseFields {
        bool searchFinished = false;
        std::vector<SearchResult> items;
        static std::optional<Response> decode(const platform::Data& message);
        platform::Data encoded() const;
    };
    QUORVEL_REMOTE_MESSAGE(PollForResultsRequest);
};

struct StopRequest : NetworkRequestFields<routes::StopRequest> {
    using Response = EmptyRequestResponse;
    QUORVEL_REMOTE_MESSAGE(StopRequest);
};

// --- Icons, files and scripts ---

struct IconsRequest : NetworkRequestFields<routes::IconsRequest> {
    std::vector<std::string> extensions;
    struct Response : NetworkRequestResponseFields {
        std::map<std::string, platform::Data> icons;  // "folder" and one per extension
        QUORVEL_REMOTE_MESSAGE(Response);
    };
    QUORVEL_REMOTE_MESSAGE(IconsRequest);
};

struct DownloadFileRequest : NetworkRequestFields<routes::DownloadFileRequest> {
    std::string fileUUID;
    using Response = EmptyRequestResponse;
    QUORVEL_REMOTE_MESSAGE(DownloadFileRequest);
};

struct CalculateHashesRequest : NetworkRequestFields<routes::CalculateHashesRequest> {
    std::string fileUUID;
    struct Response : NetworkRequestResponseFields {
        std::map<std::string, std::string> results;  // kRemoteDigestKeys to lower-case hex
        QUORVEL_REMOTE_MESSAGE(Response);
    };
    QUORVEL_REMOTE_MESSAGE(CalculateHashesRequest);
};

struct CancelDownloadRequest : NetworkRequestFields<routes::CancelDownloadRequest> {
    std::string fileUUID;
    using Response = EmptyRequestResponse;
    QUORVEL_REMOTE_MESSAGE(CancelDownloadRequest);
};

struct PerformRemoteScript : NetworkRequestFields<routes::PerformRemoteScript> {
    std::string scriptName;
    using Response = EmptyRequestResponse;
    QUORVEL_REMOTE_MESSAGE(PerformRemoteScript);
};

#undef QUORVEL_REMOTE_MESSAGE

// A success reply of type `Response` to the request `requestID`.
template <class Response>
Response replyTo(const std::string& requestID) {
    Response response;
    response.REPLYING_TO_ID = requestID;
    response.errorCode = 0;
    return response;
}

// The error reply `code` to `requestID`, encoded.
inline platform::Data errorReply(const std::string& requestID, long code) {
    return NetworkRequestError{requestID, code}.encoded();
}

}  // namespace corvix
