/*
 * Initialises libcrypto while statics are made and records whether that succeeded.
 */
#include "platform/foundation/OpenSSLSetUp.h"

#include <openssl/crypto.h>

namespace platform {

const bool kOpenSSLKeptUntilExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace platform
