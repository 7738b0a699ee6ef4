#pragma once
// How failures of the content index reach the user: as a corvix::Error in the
// error alert, where a cancellation by the user shows nothing.

#include "Corvix/core/Error.h"

#include <exception>
#include <source_location>

namespace corvix {

inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr long kUserCancelledCode = -128;
inline constexpr long kCocoaUserCancelledCode = 3072;
inline constexpr long kCocoaFileWriteUnknownCode = 512;  // a file that could not be written

// The failure as an Error: itself when it is one; an LMDB failure in the domain
// "LMDB" with its return code; anything else in the domain "ContentIndex", code -1.
Error errorFromException(const std::exception& failure);

// Code -128 in any domain, or code 3072 in the Cocoa domain.
bool isUserCancelled(const Error& error);

// The error alert for `error`, unless the user cancelled. Any thread.
void showErrorAlertUnlessCancelled(const Error& error, std::source_location location = std::source_location::current());

}  // namespace corvix
