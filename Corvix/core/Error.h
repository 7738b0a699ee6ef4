#pragma once
// Application-level errors: a domain text, a code and a description, the form in
// which failures reach the user's alert.

#include <map>
#include <stdexcept>
#include <string>

namespace corvix {

class Error : public std::runtime_error {
public:
    Error(std::string domain, long code, std::string description = {})
        : std::runtime_error(description.empty() ? domain + " error " + std::to_string(code) : description),
          domain_(std::move(domain)), code_(code), description_(std::move(description)) {}

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    // The human-readable description ("" when none was given).
    const std::string& localizedDescription() const { return description_; }

    // An error of the POSIX domain for the current errno, described by the C
    // library's message for it.
    static Error POSIXerrno();
    static Error posix(int errorNumber);

    static constexpr const char* kPOSIXDomain = "NSPOSIXErrorDomain";

    // Further facts about the failure, by key; shown in the diagnostic text the
    // user may copy, so never put a secret here.
    const std::map<std::string, std::string>& userInfo() const { return userInfo_; }
    Error& withUserInfo(std::string key, std::string value) {
        userInfo_[std::move(key)] = std::move(value);
        return *this;
    }
    static constexpr const char* kRecoverySuggestionKey = "NSLocalizedRecoverySuggestion";
    // What the user can do about it (the user-info entry above), or "".
    std::string localizedRecoverySuggestion() const;

    // The whole error on one line: Error Domain=<domain> Code=<code> "<text>"
    // UserInfo={key=value, ...} (no user-info part when there is none).
    std::string fullDescription() const;

private:
    std::string domain_;
    long code_;
    std::string description_;
    std::map<std::string, std::string> userInfo_;
};

}  // namespace corvix
