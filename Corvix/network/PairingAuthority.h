#pragma once
// Pairing a companion device and authorising its connections.
//
// Pairing: a device asks for a PIN; this computer shows a fresh nine-digit PIN
// in a window; the device sends it back with its identifier and, when it
// matches, gets a new token that the keychain keeps under that identifier. The
// PIN is bound to the channel that asked for it, is accepted once and for 180
// seconds, and its window closes when it is used, refused or expires. A new
// PIN may be asked for at most every kPINRequestInterval; wrong PINs count per
// channel and in all, and five in all lock pairing for a minute.
//
// Authorisation: on each connection the device asks for a challenge (a nonce
// kept for that channel) and answers with a proof made with its token. A
// channel opened with a device's own key authorises only as that device. A
// proof that checks makes the channel's search session.
//
// Main thread only. Nothing of a request, PIN, token, nonce or proof is logged.

#include "Corvix/network/RemoteSearchMessages.h"
#include "Corvix/sidebar/SidebarNode.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Timers.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvix {

class NetworkRequestChannel;

// Wrong PINs: five in a row lock pairing for 60 seconds. A success resets the
// count; time alone does not.
struct PairingGuard {
    static constexpr int kFailuresBeforeLockout = 5;
    static constexpr platform::Seconds kLockoutDuration{60.0};

    int failedAttempts = 0;
    std::optional<platform::MonotonicTime> lockoutUntil;

    bool isLockedOut() const;
    void recordFailure();
    void recordSuccess();
};

// What the authorisation reply tells a device about this computer, made fresh
// for each reply.
struct AuthorizationContents {
    platform::Data computerIconAsTIFF;
    std::vector<AuthorizeRequest::Response::Disk> disks;
    std::vector<SidebarNode::Ptr> sidebarTree;  // kept by the session to resolve index paths
    std::vector<SidebarNodeForTransmission> sideBarNodes;  // the same tree as sent
    std::vector<std::string> remoteScripts;
};

class PairingAuthority {
public:
    static constexpr platform::Seconds kPINLifetime{180.0};
    // A new PIN is made at most this often: any host on the network can ask,
    // and each PIN raises a window.
    static constexpr platform::Seconds kPINRequestInterval{15.0};
    // Wrong PINs one channel may send before it may pair no more.
    static constexpr int kFailuresPerChannel = 3;

    // The PIN window of the application: shows `shownPIN` (replacing any PIN
    // shown before), and closes.
    struct KeyPrompt {
        std::function<void(const std::string& shownPIN)> present;
        std::function<void()> dismiss;
    };

    static PairingAuthority& shared();
    PairingAuthority();

    // The window's hooks; none by default (then nothing is shown).
    void setKeyPrompt(KeyPrompt prompt);
    // What the authorisation reply holds; by default this computer's volumes,
    // sidebar, icon and remote scripts. Tests give their own.
    void setContentsProvider(std::function<AuthorizationContents()> provider);

    // The handlers' work: each returns the encoded reply.
    platform::Data presentKey(NetworkRequestChannel& channel, const PleasePresentKeyForUser& request);
    platform::Data redeem(NetworkRequestChannel& channel, const RedeemPairingKeyRequest& request);
    platform::Data challenge(NetworkRequestChannel& channel, const ChallengeRequest& request);
    platform::Data authorize(NetworkRequestChannel& channel, const AuthorizeRequest& request);

    // The user pressed the window's button: the PIN can no longer be redeemed.
    void ignorePendingPIN();
    // The channel closed: its nonce, its failure count and a PIN it asked for go.
    void channelClosed(const NetworkRequestChannel& channel);

    // The PIN a device would send (nine digits), empty when none is pending.
    const std::string& currentNeededKeyString() const { return currentNeededKeyString_; }
    const PairingGuard& pairingGuard() const { return pairingGuard_; }
    bool hasPendingChallenge(const NetworkRequestChannel& channel) const;
    // Forgets every PIN, nonce, count and lock-out (as at launch). For tests.
    void reset();

    // The default contents: this computer's volumes, sidebar, icon and scripts.
    static AuthorizationContents currentContents();

private:
    struct ChannelState {
        std::weak_ptr<NetworkRequestChannel> channel;
        std::optional<platform::Data> pendingChallenge;
        int failedPINs = 0;
    };

    bool pinIsValid(const NetworkRequestChannel& channel, const std::string& pin) const;
    void clearPairingPIN();
    ChannelState& stateOf(NetworkRequestChannel& channel);
    ChannelState* findState(const NetworkRequestChannel& channel);
    const ChannelState* findState(const NetworkRequestChannel& channel) const;
    void makePIN(std::weak_ptr<NetworkRequestChannel> channel);
    void dismissPrompt();

    PairingGuard pairingGuard_;
    std::string currentNeededKeyString_;
    std::optional<platform::MonotonicTime> currentNeededKeyGeneratedAt_;
    std::weak_ptr<NetworkRequestChannel> pinChannel_;
    std::uint64_t pinNumber_ = 0;  // numbers every PIN, so that a late expiry leaves a newer one
    std::optional<platform::MonotonicTime> lastPINRequest_;
    std::optional<platform::Timers::TimerId> pinExpiry_;
    std::unordered_map<const NetworkRequestChannel*, ChannelState> channels_;
    KeyPrompt prompt_;
    std::function<AuthorizationContents()> contentsProvider_;
};

}  // namespace corvix
