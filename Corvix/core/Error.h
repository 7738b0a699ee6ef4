#pragma once
// Application-level errors: a domain text, a code and a description, the form in
// which failures reach the user's alert.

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

private:
    std::string domain_;
    long code_;
    std::string description_;
};

}  // namespace corvix
