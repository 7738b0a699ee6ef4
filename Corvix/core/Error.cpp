#include "Corvix/core/Error.h"

#include <cerrno>
#include <cstring>

namespace corvix {

Error Error::POSIXerrno() { return posix(errno); }

Error Error::posix(int errorNumber) { return Error(kPOSIXDomain, errorNumber, std::strerror(errorNumber)); }

}  // namespace corvix
