/*
 * Runs pairing and authorisation from a device's side: one connection asks for a PIN and redeems
 * it for a token, then a second connection, keyed with that token, answers a challenge with a
 * proof made from it. The pairing authority and the token store are shared by the whole process,
 * so tests read them directly beside the replies. Windows appear and close through the main loop,
 * which has to be run before their counts are read, and time limits are stepped over with a manual
 * clock. The last two tests need no connection: one samples the generators, the other describes
 * the real computer.
 */
#include "tests/network/RemoteServerFixture.h"

#include "Corvix/network/SearchManagerForNetworks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "Corvix/scripts/Scripter.h"

#include <algorithm>
#include <filesystem>

#include <fstream>
#include <set>

namespace corvix::testing {
namespace {

PleasePresentKeyForUser pinRequest() { return {}; }

// The key goes out exactly as given, so callers strip the blanks from a shown PIN themselves;
// sending the shown form is one of the failing cases.
RedeemPairingKeyRequest redemption(const std::string& key, const std::string& uuid = kDeviceA) {
    RedeemPairingKeyRequest request;
    request.remoteClientUUID = uuid;
    request.key = key;
    return request;
}

class PairingAuthorityTest : public RemoteServerTest {
protected:
    // Asks for a PIN and waits until the window shows it; the shown form.
    std::string askForPIN(Device& device) {
        // The count is taken before the call, so a window left from an earlier request cannot end
        // the wait: with one PIN already shown, it ends at two.
        const auto before = shownPINs.size();
        EXPECT_EQ(device.call(pinRequest()).code, 0);
        EXPECT_TRUE(runMainUntil([&] { return shownPINs.size() > before; }));
        // A failed EXPECT does not leave the helper, and back() on an empty vector is undefined,
        // so no window gives an empty string.
        return shownPINs.empty() ? std::string() : shownPINs.back();
    }
};

TEST_F(PairingAuthorityTest, ADevicePairsWithTheShownPINAndThenAuthorisesWithItsOwnKey) {
    platform::ScopedManualClock clock;
    contents.disks = {{keychainFolder.path().string(), "folder", platform::Data{1}, false}};
    contents.remoteScripts = {"tidy.remote.shell"};
    auto& pairing = pairingDevice();
    const auto shown = askForPIN(pairing);
    // Three groups of 100 to 998, with single blanks between them.
    ASSERT_EQ(shown.size(), 11u);
    // Each group is three digits and a blank further on, so the groups start at offsets 0, 4 and 8
    // of the 3 * 3 + 2 = 11 characters.
    for (int group = 0; group < 3; ++group) {
        const int value = std::stoi(shown.substr(std::size_t(group) * 4, 3));
        EXPECT_GE(value, 100);
        EXPECT_LE(value, 998);
    }
    // Search routes are closed to a connection made with the pairing key.
    EXPECT_EQ(pairing.call(PollForResultsRequest{}).code, NetworkRequestError::invalidAuthorisationKey);

    const auto redeemed = pairing.call(redemption(QVAuth::pinWithoutBlanks(shown)));
    const auto token = redeemed.as<RedeemPairingKeyRequest::Response>().authToken.value_or("");
    // 44 characters ending in '=' fit the Base64 form of 32 bytes: ten full groups of three bytes,
    // then two bytes with one pad character.
    ASSERT_EQ(token.size(), 44u);
    EXPECT_EQ(token.back(), '=');
    // The stored copy is what later proofs are checked against, so it must be in place by the time
    // the device holds its token.
    EXPECT_EQ(KeychainService::loadPassword(KeychainService::kPairedDevicesService, kDeviceA), token);
    EXPECT_GE(dismissals, 1);
    EXPECT_TRUE(PairingAuthority::shared().currentNeededKeyString().empty());

    // The pairing connection is refused the search routes, so the device connects anew with its
    // token as the key.
    auto& device = pairedDevice(kDeviceA, token);
    // Before authorisation: an undecodable request is 9000, a sound one 9001.
    EXPECT_EQ(device.callRoute("StartTextSearchRequest", platform::dataFromString(R"({"text":1})")).code, 9000);
    EXPECT_EQ(device.call(PollForResultsRequest{}).code, NetworkRequestError::sessionTimedOut);

    const auto authorised = authorise(device, kDeviceA, token).as<AuthorizeRequest::Response>();
    EXPECT_EQ(authorised.disks, contents.disks);
    EXPECT_EQ(authorised.remoteStripts, contents.remoteScripts);
    EXPECT_EQ(SearchManagerForNetworks::activeSessionCount(), 1u);
    EXPECT_EQ(device.call(PollForResultsRequest{}).code, 0);

    // Pairing again replaces the token: proofs made with the first one fail.
    clock.advance(PairingAuthority::kPINRequestInterval);
    // The interval has to pass first: a request made too soon is refused with
    // tooManyIncorrectCodes, as the stranger's is in the lockout test.
    const auto second = askForPIN(pairing);
    const auto newToken =
        pairing.call(redemption(QVAuth::pinWithoutBlanks(second))).as<RedeemPairingKeyRequest::Response>().authToken;
    ASSERT_TRUE(newToken);
    EXPECT_NE(*newToken, token);
    // The old connection still gets answers, but its proof is now compared against the replaced
    // token in the store.
    EXPECT_EQ(authorise(device, kDeviceA, token).code, NetworkRequestError::invalidAuthorisationKey);
}

TEST_F(PairingAuthorityTest, ProofsCheckOnlyWithTheChannelsLastNonceTheStoredTokenAndTheKeysIdentity) {
    // Both tokens go straight into the store without a PIN. B is therefore a known device, and its
    // case below fails because of the connection it comes over.
    storeToken(kDeviceA, kTokenA);
    storeToken(kDeviceB, kTokenB);
    auto& device = pairedDevice(kDeviceA, kTokenA);

    // This is the template for the later requests: identity A, the accepted version and a
    // placeholder proof. Each case copies it and changes what it needs.
    AuthorizeRequest bare;
    bare.remoteClientUUID = kDeviceA;
    bare.proof = platform::Data(32, 0);
    bare.protocolVersion = 3;
    EXPECT_EQ(device.call(bare).code, NetworkRequestError::invalidAuthorisationKey) << "no challenge";

    ChallengeRequest challenge;
    challenge.remoteClientUUID = kDeviceA;
    // Two challenges in a row must give different nonces; from here on the later one is used.
    const auto first = device.call(challenge).as<ChallengeRequest::Response>().nonce;
    const auto nonce = device.call(challenge).as<ChallengeRequest::Response>().nonce;
    ASSERT_EQ(nonce.size(), 16u);
    EXPECT_NE(first, nonce);

    // A wrong version keeps the nonce; a proof over the identifier first, or
    // made with the replaced nonce, does not check and uses the nonce up.
    AuthorizeRequest authorize = bare;
    authorize.proof = QVAuth::proof(kTokenA, nonce, kDeviceA);
    authorize.protocolVersion = 2;
    EXPECT_EQ(device.call(authorize).code, NetworkRequestError::protocolVersionMismatch);
    authorize.protocolVersion = 3;
    auto reversed = authorize;
    // To get the swapped order out of the same helper, identifier and nonce are joined by hand and
    // passed as the nonce, with an empty identifier after them.
    platform::Data uuidFirst(kDeviceA.begin(), kDeviceA.end());
    uuidFirst.insert(uuidFirst.end(), nonce.begin(), nonce.end());
    reversed.proof = QVAuth::proof(kTokenA, uuidFirst, "");
    EXPECT_EQ(device.call(reversed).code, NetworkRequestError::invalidAuthorisationKey);
    // This proof and version are right, so only the reversed attempt just before it, which used
    // the nonce up, makes it fail. Swapping the two calls would change both results.
    EXPECT_EQ(device.call(authorize).code, NetworkRequestError::invalidAuthorisationKey) << "nonce used up";

    struct Case {
        const char* what;
        std::string uuid;
        std::string token;
        long code;
    };
    // Lower case gets a code of its own: it is refused as an unreadable argument and not as a
    // wrong proof. isCanonicalUUID turns down the same string in the generator test.
    const std::vector<Case> cases = {
        // The other device is paired, but this connection holds A's key.
        {"another paired device's identity", kDeviceB, kTokenB, NetworkRequestError::invalidAuthorisationKey},
        {"wrong token", kDeviceA, kTokenB, NetworkRequestError::invalidAuthorisationKey},
        {"identifier in lower case", "3f2504e0-4f89-11d3-9a0c-0305e82c3301", kTokenA,
         NetworkRequestError::argumentPackageUnreadable},
        {"the device itself", kDeviceA, kTokenA, 0},
    };
    // Every case fetches its own nonce, because the attempt before it may have used the last one
    // up. The proof is computed properly from the case's token and identifier, so a refusal can
    // only come from those two.
    for (const auto& c : cases) {
        ChallengeRequest fresh;
        fresh.remoteClientUUID = kDeviceA;
        const auto issued = device.call(fresh).as<ChallengeRequest::Response>().nonce;
        AuthorizeRequest request = bare;
        request.remoteClientUUID = c.uuid;
        request.proof = QVAuth::proof(c.token, issued, c.uuid);
        EXPECT_EQ(device.call(request).code, c.code) << c.what;
    }
    EXPECT_EQ(device.call(bare).code, NetworkRequestError::invalidAuthorisationKey) << "reused after success";
    // A proof is compared in full: one of another length never checks.
    EXPECT_FALSE(QVAuth::verifyProof(kTokenA, nonce, kDeviceA, platform::Data{}));
    // The shortened proof agrees in every byte it still has, so a comparison over the shorter
    // length would accept it. The empty proof would pass such a comparison with nothing compared
    // at all.
    auto truncated = QVAuth::proof(kTokenA, nonce, kDeviceA);
    truncated.pop_back();
    EXPECT_FALSE(QVAuth::verifyProof(kTokenA, nonce, kDeviceA, truncated));
}

// Failures add up over all connections: the stranger's right PIN is the first, the owner's PIN
// with blanks the second, the owner's spent PIN the third, and the stranger's two guesses the
// fourth and fifth. The fifth locks pairing for everyone.
TEST_F(PairingAuthorityTest, PINsAreBoundToTheirChannelLimitedAndLockedOutAfterFiveFailures) {
    platform::ScopedManualClock clock;
    // Limits hold per connection and in all, so three are needed: the owner gets the PIN, the
    // stranger fails, and the third, with no failure of its own, shows the shared lock.
    auto& owner = pairingDevice();
    auto& stranger = pairingDevice();
    auto& third = pairingDevice();
    const auto shown = askForPIN(owner);
    // Another host asking soon after raises no new window.
    EXPECT_EQ(stranger.call(pinRequest()).code, NetworkRequestError::tooManyIncorrectCodes);
    // There is no event to wait for when a window must not appear, so the main loop runs for 0.05
    // s on a condition that is never true before the windows are counted.
    runMainUntil([] { return false; }, platform::Seconds(0.05));
    EXPECT_EQ(shownPINs.size(), 1u);

    // The right PIN from another connection does not pair, and leaves the
    // owner's PIN and window alone.
    const auto pin = QVAuth::pinWithoutBlanks(shown);
    const int dismissedBefore = dismissals;
    EXPECT_EQ(stranger.call(redemption(pin, kDeviceB)).code, NetworkRequestError::invalidAuthorisationKey);
    EXPECT_EQ(dismissals, dismissedBefore);
    EXPECT_EQ(PairingAuthority::shared().currentNeededKeyString(), pin);
    // An identifier that is no canonical UUID is refused before anything counts.
    EXPECT_EQ(owner.call(redemption(pin, "not-a-uuid")).code, NetworkRequestError::argumentPackageUnreadable);
    // The one failure is the stranger's; the malformed identifier added none.
    EXPECT_EQ(PairingAuthority::shared().pairingGuard().failedAttempts, 1);
    // The shown form with blanks is a wrong PIN, and a PIN admits one attempt.
    EXPECT_EQ(owner.call(redemption(shown)).code, NetworkRequestError::invalidAuthorisationKey);
    EXPECT_GT(dismissals, dismissedBefore);
    // These digits were right a moment ago, but the failed attempt discarded the PIN. Redeeming
    // with no PIN pending still counts as a failure, the third in all.
    EXPECT_EQ(owner.call(redemption(pin)).code, NetworkRequestError::invalidAuthorisationKey);

    // Per channel: the stranger may fail twice more, then it is shut out.
    EXPECT_EQ(stranger.call(redemption("111111111", kDeviceB)).code, NetworkRequestError::invalidAuthorisationKey);
    // The attempt that reaches the limit already gets the other code, not the one after it. It is
    // the stranger's third failure and the fifth in all.
    EXPECT_EQ(stranger.call(redemption("111111111", kDeviceB)).code, NetworkRequestError::tooManyIncorrectCodes);
    // Locking sets the counter back to 0, so the state has to be read from isLockedOut() and not
    // from the count.
    EXPECT_EQ(PairingAuthority::shared().pairingGuard().failedAttempts, 0) << "the fifth in all locks";
    EXPECT_TRUE(PairingAuthority::shared().pairingGuard().isLockedOut());
    // Elsewhere a new PIN request is accepted after 20 s, so the refusals that follow come from
    // the lock and not from the interval between requests.
    clock.advance(platform::Seconds(20));
    EXPECT_EQ(third.call(pinRequest()).code, NetworkRequestError::tooManyIncorrectCodes) << "locked out";
    EXPECT_EQ(third.call(redemption("111111111")).code, NetworkRequestError::tooManyIncorrectCodes);

    // 20 + 41 = 61 s have now passed since the lock, and it has run out.
    clock.advance(platform::Seconds(41));
    EXPECT_FALSE(PairingAuthority::shared().pairingGuard().isLockedOut());
    const auto next = askForPIN(third);
    EXPECT_NE(third.call(redemption(QVAuth::pinWithoutBlanks(next))).reply, std::nullopt);
    EXPECT_EQ(PairingAuthority::shared().pairingGuard().failedAttempts, 0);
    // The stranger's three failures outlast both the shared lock and the success of another
    // connection.
    EXPECT_EQ(stranger.call(pinRequest()).code, NetworkRequestError::tooManyIncorrectCodes) << "its own limit stays";
}

TEST_F(PairingAuthorityTest, APINIsAcceptedForThreeMinutesAndItsWindowClosesWhenItExpires) {
    platform::ScopedManualClock clock;
    auto& device = pairingDevice();
    const auto first = askForPIN(device);
    clock.advance(platform::Seconds(180));
    runMainUntil([] { return false; }, platform::Seconds(0.05));
    // Redeeming the first PIN closes its window and adds one dismissal to this number. The later
    // wait therefore asks for more than one above it, which only the expiry of the second PIN can
    // bring.
    const int dismissedAtLimit = dismissals;
    EXPECT_FALSE(PairingAuthority::shared().currentNeededKeyString().empty()) << "still valid at exactly 180 s";
    EXPECT_NE(device.call(redemption(QVAuth::pinWithoutBlanks(first))).reply, std::nullopt);

    const auto second = askForPIN(device);
    clock.advance(platform::Seconds(180.5));
    ASSERT_TRUE(runMainUntil([&] { return dismissals > dismissedAtLimit + 1; }));
    EXPECT_TRUE(PairingAuthority::shared().currentNeededKeyString().empty());
    // An expired PIN is gone, so this is the connection's first failure. The redemption after
    // ignorePendingPIN() is its second; a third would shut the connection out and the last PIN
    // request would be refused.
    EXPECT_EQ(device.call(redemption(QVAuth::pinWithoutBlanks(second))).code,
              NetworkRequestError::invalidAuthorisationKey);

    // The window's button throws the PIN away too.
    clock.advance(platform::Seconds(20));
    const auto third = askForPIN(device);
    PairingAuthority::shared().ignorePendingPIN();
    EXPECT_EQ(device.call(redemption(QVAuth::pinWithoutBlanks(third))).code,
              NetworkRequestError::invalidAuthorisationKey);

    // A PIN whose channel closes goes with it.
    clock.advance(platform::Seconds(20));
    askForPIN(device);
    devices.clear();
    // The server side notices the closed connections while the main loop runs, so the pending PIN
    // is read only after the channel list has emptied.
    ASSERT_TRUE(runMainUntil([&] { return acceptor->channels.empty(); }));
    EXPECT_TRUE(PairingAuthority::shared().currentNeededKeyString().empty());
}

TEST_F(PairingAuthorityTest, ATokenThatCannotBeStoredIsNeverHandedOut) {
    storeToken(kDeviceA, kTokenA);
    // A store whose file lies under a regular file cannot write, whoever runs.
    const auto blocker = keychainFolder.path() / "not-a-folder";
    { std::ofstream(blocker) << "x"; }
    platform::keychain::SecretStore::setShared(
        std::make_shared<platform::keychain::FileSecretStore>(blocker / "Paired Devices.json"));
    auto& device = pairingDevice();
    const auto shown = askForPIN(device);
    const auto answer = device.call(redemption(QVAuth::pinWithoutBlanks(shown)));
    // The PIN was right, so the refusal comes from the failed write. A token handed out here could
    // never be matched by a later proof, as the store would not hold it.
    EXPECT_EQ(answer.code, NetworkRequestError::internalError);
    EXPECT_FALSE(answer.reply);
}

// 3000 PINs give 9000 groups over the 899 values from 100 to 998, about ten for each. With even
// drawing, both ends turn up and more than 880 different values are seen almost for certain.
TEST(QVAuthTest, PINGroupsCoverTheirRangeAndTokensAreFresh) {
    std::set<int> seen;
    for (int i = 0; i < 3000; ++i) {
        const auto shown = QVAuth::generatePIN();
        ASSERT_TRUE(shown);
        for (int group = 0; group < 3; ++group) seen.insert(std::stoi(shown->substr(std::size_t(group) * 4, 3)));
    }
    EXPECT_EQ(*seen.begin(), 100);
    EXPECT_EQ(*seen.rbegin(), 998);
    EXPECT_GT(seen.size(), 880u);
    EXPECT_NE(QVAuth::generateToken(), QVAuth::generateToken());
    // The first is in lower case, the second lacks its last digit and has 35 characters, and the
    // third has an underscore for its last hyphen; then come a path and an empty string.
    for (const char* bad : {"3f2504e0-4f89-11d3-9a0c-0305e82c3301", "3F2504E0-4F89-11D3-9A0C-0305E82C330",
                            "3F2504E0-4F89-11D3-9A0C_0305E82C3301", "../../x", ""}) {
        EXPECT_FALSE(QVAuth::isCanonicalUUID(bad)) << bad;
    }
    EXPECT_TRUE(QVAuth::isCanonicalUUID(kDeviceA));
}

}  // namespace
}  // namespace corvix::testing

namespace corvix::testing {
namespace {

TEST(AuthorizationContentsTest, ThisComputersVolumesIconsAndRemoteScripts) {
    const auto scripts = Scripter::shared().folder();
    ASSERT_TRUE(scripts);
    // The names differ only in the middle part, which must read "remote" in exactly this case for
    // a script to be offered to devices.
    for (const char* name : {"tidy.remote.shell", "tidy.shell", "tidy.Remote.shell"}) {
        const auto path = *scripts / name;
        { std::ofstream(path) << "#!/bin/sh\n"; }
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    Scripter::shared().reloadScripts();
    // Reloading finishes later on the main loop, so the contents are read only once all three
    // scripts are listed.
    ASSERT_TRUE(runMainUntil([] { return Scripter::shared().scripts().size() >= 3; }));
    // The stored path decides which disk is marked as last used; with "/" that must be the root
    // volume and no other.
    platform::UserDefaults::standard().set("lastSearchlocationPath", platform::PropertyValue(std::string("/")));

    const auto contents = PairingAuthority::currentContents();
    ASSERT_FALSE(contents.disks.empty());
    const auto root = std::find_if(contents.disks.begin(), contents.disks.end(),
                                   [](const auto& disk) { return disk.path == "/"; });
    ASSERT_NE(root, contents.disks.end());
    EXPECT_EQ(root->name, "/");
    EXPECT_TRUE(root->wasLastUsedByUser);
    for (const auto& disk : contents.disks) {
        EXPECT_EQ(disk.wasLastUsedByUser, disk.path == "/") << disk.path;
        // Every icon is a TIFF file (little- or big-endian byte order mark).
        ASSERT_GE(disk.iconAsTIFF.size(), 4u) << disk.path;
        EXPECT_TRUE(disk.iconAsTIFF[0] == 'I' || disk.iconAsTIFF[0] == 'M') << disk.path;
    }
    EXPECT_FALSE(contents.computerIconAsTIFF.empty());
    EXPECT_EQ(contents.remoteScripts, std::vector<std::string>{"tidy.remote.shell"});
    EXPECT_EQ(contents.sideBarNodes.size(), contents.sidebarTree.size());
    // The scripts folder and the preferences are shared with other tests in the process, so the
    // files, the loaded list and the stored path are all put back.
    for (const char* name : {"tidy.remote.shell", "tidy.shell", "tidy.Remote.shell"}) std::filesystem::remove(*scripts / name);
    Scripter::shared().reloadScripts();
    platform::UserDefaults::standard().removeObject("lastSearchlocationPath");
}

}  // namespace
}  // namespace corvix::testing
