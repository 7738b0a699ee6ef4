/*
 * Turns caught exceptions into the one error type that the alert takes, and keeps a cancellation
 * by the user from being shown.
 */
#include "Corvix/contentindex/ContentIndexErrors.h"

#include "Corvix/contentindex/lmdb/LMDBError.h"
#include "Corvix/core/GuruMeditation.h"

namespace corvix {

Error errorFromException(const std::exception& failure) {
    if (const auto* error = dynamic_cast<const Error*>(&failure)) return *error;
    if (const auto* error = dynamic_cast<const lmdb::LMDBError*>(&failure)) {
        return Error("LMDB", error->returnCode(), error->what());
    }
    return Error("ContentIndex", -1, failure.what());
}

bool isUserCancelled(const Error& error) {
    return error.code() == kUserCancelledCode || (error.domain() == kCocoaErrorDomain && error.code() == kCocoaUserCancelledCode);
}

void showErrorAlertUnlessCancelled(const Error& error, std::source_location location) {
    if (isUserCancelled(error)) return;
    // The location is passed on because its default is evaluated at the call, so it names the
    // caller.
    GuruMeditation::showErrorAlert(error, GMTrace::shared(), location);
}

}  // namespace corvix
