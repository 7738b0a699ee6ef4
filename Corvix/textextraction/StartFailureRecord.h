#pragma once
// The first failed start of the text-extraction service among the requests
// that share this record (those of one content search). Once it holds an
// error, the client answers those requests that need the service with that
// error at once and tries no further start for them: a service that cannot be
// started once will not start for the next file either. clear() lets the next
// start be tried. Any thread.

#include "Corvix/core/Error.h"
#include "Corvix/core/Locks.h"

#include <optional>

namespace corvix {

class StartFailureRecord {
public:
    std::optional<Error> error() const { return error_.value(); }
    void clear() {
        error_.access([](std::optional<Error>& error) { error.reset(); });
    }
    // Keeps the first error recorded.
    void record(const Error& error) {
        error_.access([&error](std::optional<Error>& kept) {
            if (!kept) kept = error;
        });
    }

private:
    Locked<std::optional<Error>> error_;
};

}  // namespace corvix
