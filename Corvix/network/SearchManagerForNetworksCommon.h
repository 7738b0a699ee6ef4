#pragma once
// The envelope of every remote-search message and the error codes with their
// texts. Every message is one flat JSON object: requests carry "ROUTE" and
// "ID", replies "REPLYING_TO_ID" and "errorCode" (0 for success) beside their
// own keys.

#include "Corvix/core/Error.h"
#include "platform/foundation/Data.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvix {

inline constexpr int kRemoteSearchProtocolVersion = 3;

// Decoded from any request object to route it; the other keys are ignored.
struct NetworkRequestHeader {
    std::string ROUTE;
    std::string ID;
    // None unless `message` is one JSON object with a text "ROUTE" and a text "ID".
    static std::optional<NetworkRequestHeader> decode(const platform::Data& message);
};

// Decoded from any reply object to match it to its request.
struct NetworkRequestResponseHeader {
    std::string REPLYING_TO_ID;
    long errorCode = 0;
    // None unless `message` is one JSON object with a text "REPLYING_TO_ID" and
    // an integer "errorCode".
    static std::optional<NetworkRequestResponseHeader> decode(const platform::Data& message);
};

// The error reply: the two reply keys and nothing else.
struct NetworkRequestError {
    static constexpr long argumentPackageUnreadable = 9000;
    static constexpr long sessionTimedOut = 9001;
    static constexpr long invalidAuthorisationKey = 9002;
    static constexpr long internalError = 9003;
    static constexpr long invalidArgument = 9004;
    static constexpr long protocolVersionMismatch = 9006;
    static constexpr long userCanceled = 9007;
    static constexpr long tooManyIncorrectCodes = 9008;
    static constexpr const char* kDomain = "QuorvelClient: NetworkRequestError";

    std::string REPLYING_TO_ID;
    long errorCode = 0;

    // The text of the code; "Unknown error id." for a code outside the table.
    static std::string description(long code);
    std::string description() const { return description(errorCode); }
    // An error of kDomain with the code and its text.
    Error nsError() const;
    // {"REPLYING_TO_ID": ..., "errorCode": ...}
    platform::Data encoded() const;
};

}  // namespace corvix
