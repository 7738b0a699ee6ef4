/*
 * Makes errors from errno values and renders an error's user info as advice or one-line diagnostic
 * text.
 */
#include "Corvix/core/Error.h"

#include <cerrno>
#include <cstring>

namespace corvix {

// Call this straight after the failure, since another library call in between may overwrite errno.
Error Error::POSIXerrno() { return posix(errno); }

Error Error::posix(int errorNumber) { return Error(kPOSIXDomain, errorNumber, std::strerror(errorNumber)); }

std::string Error::localizedRecoverySuggestion() const {
    auto it = userInfo_.find(kRecoverySuggestionKey);
    return it == userInfo_.end() ? std::string() : it->second;
}

std::string Error::fullDescription() const {
    // Without a description what() falls back to domain and code: "Scan" with 3 gives "Scan error
    // 3".
    std::string text = "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + what() + "\"";
    if (!userInfo_.empty()) {
        text += " UserInfo={";
        bool first = true;
        for (const auto& [key, value] : userInfo_) {
            if (!first) text += ", ";
            first = false;
            text += key + "=" + value;
        }
        text += "}";
    }
    return text;
}

}  // namespace corvix
