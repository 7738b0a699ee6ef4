#pragma once
// The keys the listener accepts: each paired device's own key, derived from the
// token kept for it in the keychain (its identity is its client UUID), and the
// pairing key when one is configured. A device whose token is forgotten can no
// longer complete a handshake.

#include "platform/net/SecurityParameters.h"

#include <memory>
#include <string>

namespace corvix {

// Keys for the listener. `pairingIdentity` and `pairingKey` may be empty: then
// no pairing handshake is accepted. The device lookup runs on the networking
// thread and reads the keychain there.
std::shared_ptr<platform::net::PskKeys> makeTransportKeys(std::string pairingIdentity = {},
                                                          platform::net::Bytes pairingKey = {});

}  // namespace corvix
