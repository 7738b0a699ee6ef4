/*
 * Pairs devices by a PIN shown to the user and later lets paired devices in. presentKey() queues
 * makePIN(), which shows the PIN; redeem() trades it for a token kept in the keychain. On a
 * connection opened with the device's own key, challenge() hands out a nonce and authorize()
 * checks the proof made with it, then opens or renews the search session. One PIN exists at a time
 * for all channels, and the guard is shared by all too, while the nonce and a second failure count
 * belong to each channel. Queued blocks and the timer hold a plain `this`, so the authority must
 * outlive them.
 */
#include "Corvix/network/PairingAuthority.h"

#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Logger.h"
#include "Corvix/network/Keychain.h"
#include "Corvix/network/NetworkRequestChannel.h"
#include "Corvix/network/RemoteAuth.h"
#include "Corvix/network/RemoteIcons.h"
#include "Corvix/network/SearchManagerForNetworks.h"
#include "Corvix/scripts/Scripter.h"
#include "Corvix/search/SearchLocation.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OpenSSLSetUp.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/SecurityParameters.h"

#include <openssl/crypto.h>

namespace corvix {

namespace {

constexpr const char* kLastSearchLocationPathKey = "lastSearchlocationPath";
constexpr int kDiskIconSide = 32;
constexpr int kComputerIconSide = 128;
constexpr int kSidebarIconSide = 24;

bool samePIN(const std::string& expected, const std::string& given) {
    // The sizes must be compared first, since CRYPTO_memcmp reads expected.size() bytes from both.
    // Its running time does not tell where the texts differ.
    return expected.size() == given.size() && CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace

// ---- Guard

bool PairingGuard::isLockedOut() const { return lockoutUntil && platform::Clock::now() < *lockoutUntil; }

// The count starts again at 0 when the lockout begins, so a full run of failures is needed for the
// next one. redeem() does not get here while locked out, so tries made meanwhile do not prolong
// it.
void PairingGuard::recordFailure() {
    ++failedAttempts;
    if (failedAttempts >= kFailuresBeforeLockout) {
        lockoutUntil = platform::Clock::now() +
                       std::chrono::duration_cast<platform::MonotonicTime::duration>(kLockoutDuration);
        failedAttempts = 0;
    }
}

void PairingGuard::recordSuccess() {
    failedAttempts = 0;
    lockoutUntil.reset();
}

// ---- Authority

PairingAuthority& PairingAuthority::shared() {
    static PairingAuthority authority;
    return authority;
}

PairingAuthority::PairingAuthority() : contentsProvider_(&PairingAuthority::currentContents) {}

void PairingAuthority::setKeyPrompt(KeyPrompt prompt) { prompt_ = std::move(prompt); }

void PairingAuthority::setContentsProvider(std::function<AuthorizationContents()> provider) {
    // An empty provider brings back the default, so authorize() can call contentsProvider_ without
    // a test.
    contentsProvider_ = provider ? std::move(provider) : std::function<AuthorizationContents()>(&currentContents);
}

// pinNumber_ keeps its value, so an expiry block still queued for an older PIN cannot match one
// made after the reset.
void PairingAuthority::reset() {
    dismissPrompt();
    clearPairingPIN();
    pairingGuard_ = {};
    lastPINRequest_.reset();
    channels_.clear();
}

PairingAuthority::ChannelState& PairingAuthority::stateOf(NetworkRequestChannel& channel) {
    auto& state = channels_[&channel];
    // The map is keyed by address, and a new channel may be given the address of a destroyed one.
    // The weak pointer tells them apart: if it no longer leads to this channel, the entry is
    // replaced, and the newcomer inherits neither nonce nor failures.
    if (state.channel.lock().get() != &channel) state = ChannelState{channel.weak_from_this(), std::nullopt, 0};
    return state;
}

// Looks up without making an entry, and treats one left by an earlier channel at the same address
// as absent.
PairingAuthority::ChannelState* PairingAuthority::findState(const NetworkRequestChannel& channel) {
    const auto found = channels_.find(&channel);
    if (found == channels_.end() || found->second.channel.lock().get() != &channel) return nullptr;
    return &found->second;
}

const PairingAuthority::ChannelState* PairingAuthority::findState(const NetworkRequestChannel& channel) const {
    // The cast is harmless to the promise of const, as the other overload changes nothing.
    return const_cast<PairingAuthority*>(this)->findState(channel);
}

bool PairingAuthority::hasPendingChallenge(const NetworkRequestChannel& channel) const {
    const auto* state = findState(channel);
    return state != nullptr && state->pendingChallenge.has_value();
}

void PairingAuthority::dismissPrompt() {
    if (prompt_.dismiss) prompt_.dismiss();
}

// Forgets the PIN and its timer but leaves the window alone; callers dismiss that themselves where
// needed.
void PairingAuthority::clearPairingPIN() {
    currentNeededKeyString_.clear();
    currentNeededKeyGeneratedAt_.reset();
    pinChannel_.reset();
    if (pinExpiry_) platform::Timers::shared().cancel(*pinExpiry_);
    pinExpiry_.reset();
}

bool PairingAuthority::pinIsValid(const NetworkRequestChannel& channel, const std::string& pin) const {
    if (currentNeededKeyString_.empty() || !currentNeededKeyGeneratedAt_) return false;
    // A PIN is for the device that asked for it, on the connection it asked on.
    if (pinChannel_.lock().get() != &channel) return false;
    // An age of exactly kPINLifetime is still accepted, which is why makePIN() sets the timer a
    // millisecond later.
    if (platform::Seconds(platform::Clock::now() - *currentNeededKeyGeneratedAt_) > kPINLifetime) return false;
    return samePIN(currentNeededKeyString_, pin);
}

void PairingAuthority::ignorePendingPIN() {
    // An empty string is enough to end the PIN: pinIsValid() refuses it and the expiry block
    // returns early. A device that still sends the PIN is counted as having failed.
    currentNeededKeyString_.clear();
    dismissPrompt();
}

void PairingAuthority::channelClosed(const NetworkRequestChannel& channel) {
    // Must be called while a shared_ptr still owns the channel; otherwise the weak pointer is
    // already empty and the PIN would stay. The PIN of another channel is not touched.
    if (!currentNeededKeyString_.empty() && pinChannel_.lock().get() == &channel) {
        clearPairingPIN();
        dismissPrompt();
    }
    channels_.erase(&channel);
}

platform::Data PairingAuthority::presentKey(NetworkRequestChannel& channel, const PleasePresentKeyForUser& request) {
    const auto now = platform::Clock::now();
    if (pairingGuard_.isLockedOut() || stateOf(channel).failedPINs >= kFailuresPerChannel) {
        return errorReply(request.ID, NetworkRequestError::tooManyIncorrectCodes);
    }
    // Any host on the network may ask: one window per interval at most.
    if (lastPINRequest_ && platform::Seconds(now - *lastPINRequest_) < kPINRequestInterval) {
        return errorReply(request.ID, NetworkRequestError::tooManyIncorrectCodes);
    }
    // Set only for a request that is granted, so refused ones do not extend the wait. The interval
    // is common to all channels: a second device asking within it is refused as well.
    lastPINRequest_ = now;
    // After the reply has gone, so that the device is ready for the PIN.
    platform::DispatchQueue::main().async([this, weak = channel.weak_from_this()] { makePIN(weak); });
    return replyTo<PleasePresentKeyForUser::Response>(request.ID).encoded();
}

void PairingAuthority::makePIN(std::weak_ptr<NetworkRequestChannel> channel) {
    // The device may have gone between its request and this block; then no window opens.
    if (channel.expired()) return;
    const auto shown = QVAuth::generatePIN();
    if (!shown) {
        LogFunc("No pairing PIN: the random source failed.");
        return;
    }
    // Comes after the PIN has been generated, so a failing random source leaves an earlier PIN in
    // force. From here on the earlier one is void, even if it was shown for another device.
    clearPairingPIN();
    // The user sees the PIN with its blanks, but it is kept and compared without them; redeem()
    // takes the device's text as it comes.
    currentNeededKeyString_ = QVAuth::pinWithoutBlanks(*shown);
    currentNeededKeyGeneratedAt_ = platform::Clock::now();
    pinChannel_ = std::move(channel);
    const auto number = ++pinNumber_;
    // Just after the last moment the PIN is accepted, its window goes.
    const auto expiry = *currentNeededKeyGeneratedAt_ +
                        std::chrono::duration_cast<platform::MonotonicTime::duration>(kPINLifetime) +
                        std::chrono::milliseconds(1);
    pinExpiry_ = platform::Timers::shared().schedule(expiry, [this, number] {
        platform::DispatchQueue::main().async([this, number] {
            // Cancelling the timer cannot call back a block already queued. If PIN 2 is made while
            // the block of PIN 1 waits, 1 differs from 2 and the new PIN stays. An empty string
            // means that the PIN was used or ignored meanwhile.
            if (number != pinNumber_ || currentNeededKeyString_.empty()) return;
            // The timer has fired, so its handle is dropped first and clearPairingPIN() has
            // nothing to cancel.
            pinExpiry_.reset();
            clearPairingPIN();
            dismissPrompt();
        });
    });
    if (prompt_.present) prompt_.present(*shown);
}

platform::Data PairingAuthority::redeem(NetworkRequestChannel& channel, const RedeemPairingKeyRequest& request) {
    // The identifier names a keychain item and, later, a transport identity.
    if (!QVAuth::isCanonicalUUID(request.remoteClientUUID)) {
        return errorReply(request.ID, NetworkRequestError::argumentPackageUnreadable);
    }
    auto& state = stateOf(channel);
    // Worked out now, because clearPairingPIN() below wipes what it is taken from.
    const bool ownsPIN = !currentNeededKeyString_.empty() && pinChannel_.lock().get() == &channel;
    // Only the device the PIN was shown for closes its window.
    if (ownsPIN) dismissPrompt();
    // Comes before the comparison: during a lockout even the right PIN is refused, and it is used
    // up. A channel that has reached its own limit stays refused after the lockout ends; a new
    // connection starts from 0.
    if (pairingGuard_.isLockedOut() || state.failedPINs >= kFailuresPerChannel) {
        if (ownsPIN) clearPairingPIN();
        return errorReply(request.ID, NetworkRequestError::tooManyIncorrectCodes);
    }
    if (pinIsValid(channel, request.key)) {
        // The PIN is spent before the token is stored, so after a failure to store the device must
        // ask for a new one.
        clearPairingPIN();
        const auto token = QVAuth::generateToken();
        // The old token, if any, keeps working when the new one cannot be stored.
        if (!token || !KeychainService::replacePassword(KeychainService::kPairedDevicesService,
                                                        request.remoteClientUUID, *token)) {
            return errorReply(request.ID, NetworkRequestError::internalError);
        }
        pairingGuard_.recordSuccess();
        state.failedPINs = 0;
        auto response = replyTo<RedeemPairingKeyRequest::Response>(request.ID);
        response.authToken = *token;
        return response.encoded();
    }
    // Both counts grow, also when the channel owned no PIN; a wrong guess from such a channel
    // leaves the PIN of another in force.
    pairingGuard_.recordFailure();
    ++state.failedPINs;
    // A PIN admits one attempt.
    if (ownsPIN) clearPairingPIN();
    // The failure that reaches a limit is already answered as too many. The lockout is asked for,
    // not the count, which recordFailure() has just set back to 0.
    const bool locked = pairingGuard_.isLockedOut() || state.failedPINs >= kFailuresPerChannel;
    return errorReply(request.ID,
                      locked ? NetworkRequestError::tooManyIncorrectCodes : NetworkRequestError::invalidAuthorisationKey);
}

platform::Data PairingAuthority::challenge(NetworkRequestChannel& channel, const ChallengeRequest& request) {
    const auto nonce = platform::net::generateNonce();
    if (!nonce) return errorReply(request.ID, NetworkRequestError::internalError);
    auto& state = stateOf(channel);
    // Replaces a nonce still pending, so only the latest challenge of a channel can be answered.
    state.pendingChallenge = platform::Data(nonce->begin(), nonce->end());
    auto response = replyTo<ChallengeRequest::Response>(request.ID);
    response.nonce = *state.pendingChallenge;
    return response.encoded();
}

platform::Data PairingAuthority::authorize(NetworkRequestChannel& channel, const AuthorizeRequest& request) {
    if (!QVAuth::isCanonicalUUID(request.remoteClientUUID)) {
        return errorReply(request.ID, NetworkRequestError::argumentPackageUnreadable);
    }
    if (request.protocolVersion != kRemoteSearchProtocolVersion) {
        return errorReply(request.ID, NetworkRequestError::protocolVersionMismatch);
    }
    // findState() is used so that a channel that never asked for a challenge gets no entry. The
    // refusals above leave a pending challenge in place; those below have used it up.
    auto* state = findState(channel);
    if (state == nullptr || !state->pendingChallenge) {
        return errorReply(request.ID, NetworkRequestError::invalidAuthorisationKey);
    }
    // Used up whatever follows.
    const platform::Data nonce = std::move(*state->pendingChallenge);
    // Moving the value out leaves the optional engaged, so without this line the challenge would
    // still count as pending.
    state->pendingChallenge.reset();
    // A connection made with one device's key speaks for that device only; one
    // made with the pairing key may only pair.
    if (channel.keyRole() != platform::net::KeyRole::device || channel.keyIdentity() != request.remoteClientUUID) {
        return errorReply(request.ID, NetworkRequestError::invalidAuthorisationKey);
    }
    const auto token =
        KeychainService::loadPassword(KeychainService::kPairedDevicesService, request.remoteClientUUID);
    // A missing token, an empty one and a wrong proof get the same code, so the reply does not
    // show whether the device is known.
    if (!token || token->empty() || !QVAuth::verifyProof(*token, nonce, request.remoteClientUUID, request.proof)) {
        return errorReply(request.ID, NetworkRequestError::invalidAuthorisationKey);
    }
    auto contents = contentsProvider_();
    std::vector<std::string> diskPaths;
    for (const auto& disk : contents.disks) diskPaths.push_back(disk.path);
    // A device may authorise again on the same connection: its session then stays and gets the new
    // offer.
    if (auto session = SearchManagerForNetworks::session(channel)) {
        session->replaceOffer(SharedFolders(diskPaths), contents.sidebarTree);
    } else {
        SearchManagerForNetworks::create(channel, SharedFolders(diskPaths), contents.sidebarTree);
    }
    // The contents are moved out only now, after the offer above has been made from them.
    auto response = replyTo<AuthorizeRequest::Response>(request.ID);
    response.computerIconAsTIFF = std::move(contents.computerIconAsTIFF);
    response.disks = std::move(contents.disks);
    response.sideBarNodes = std::move(contents.sideBarNodes);
    response.remoteStripts = std::move(contents.remoteScripts);
    return response.encoded();
}

AuthorizationContents PairingAuthority::currentContents() {
    AuthorizationContents contents;
    const auto lastUsed = platform::UserDefaults::standard().stringForKey(kLastSearchLocationPathKey).value_or("");
    for (const auto& url : SearchLocation(SearchLocationURLSet::allDisks).locationURLs()) {
        const auto path = url.path();
        QImage image = themeIconImage("drive-harddisk", kDiskIconSide);
        if (image.isNull()) image = standInIconImage(StandInIcon::drive, kDiskIconSide);
        auto icon = remoteIconTIFF(image, kDiskIconSide);
        // A volume without an icon is left out, as devices expect one for each.
        if (icon.empty()) continue;
        contents.disks.push_back({path, lastPathComponent(path), std::move(icon), path == lastUsed});
    }
    QImage computer = themeIconImage("computer", kComputerIconSide);
    if (computer.isNull()) computer = standInIconImage(StandInIcon::computer, kComputerIconSide);
    contents.computerIconAsTIFF = remoteIconTIFF(computer, kComputerIconSide, true);
    contents.sidebarTree = SidebarNodeProvider().transmissionTree();
    const SidebarIconRenderer render = [](const std::string& name) {
        QImage image = themeIconImage(name, kSidebarIconSide);
        return image.isNull() ? standInIconImage(StandInIcon::folder, kSidebarIconSide) : image;
    };
    // Made from the same tree that the session is given, in the same order, so the nodes the
    // device sees are those the session offers.
    for (const auto& node : contents.sidebarTree) contents.sideBarNodes.push_back(node->transmittable(render));
    contents.remoteScripts = Scripter::shared().remoteScriptNames();
    return contents;
}

}  // namespace corvix
