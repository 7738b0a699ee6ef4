/*
 * Checks that the remote-search requests and replies turn into JSON and back without loss, and
 * that text of the wrong shape is turned down instead of half read. Values are built by hand,
 * encoded, decoded through roundTrip and compared, while jsonOf looks at the encoded bytes as
 * plain JSON, so that key spellings are checked apart from the decoder. The failing inputs are
 * literal JSON and so do not depend on the encoder. The tests share no state and can run in
 * whatever order.
 */
#include "Corvix/network/RemoteSearchMessages.h"

#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvix {
namespace {

using platform::Json;
using platform::parseJson;

platform::Data bytes(std::string_view text) { return platform::Data(text.begin(), text.end()); }
// The view borrows the bytes of `data`, which carry no terminating zero, so the length is passed
// along with the pointer.
Json jsonOf(const platform::Data& data) { return parseJson(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())); }

// Runs a value through the type's own encoder and decoder. A failed decode is recorded and a
// default-made T returned, so the caller's comparison still runs instead of reading an empty
// optional. Equality shows that both directions agree, not that a key is spelled as peers expect:
// a misspelling on both sides would pass.
template <class T>
T roundTrip(const T& value) {
    const auto decoded = T::decode(value.encoded());
    EXPECT_TRUE(decoded);
    return decoded.value_or(T{});
}

TEST(RemoteSearchMessagesTest, EveryRequestKeepsItsValuesAndRouteThroughItsJsonForm) {
    RedeemPairingKeyRequest redeem;
    redeem.ID = "1";
    redeem.remoteClientUUID = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    redeem.key = "123456789";
    EXPECT_EQ(roundTrip(redeem), redeem);
    // Comparing the whole object also catches a surplus or renamed key, which a round trip cannot
    // show.
    EXPECT_EQ(jsonOf(redeem.encoded()), Json({{"ROUTE", "RedeemPairingKeyRequest"},
                                              {"ID", "1"},
                                              {"remoteClientUUID", redeem.remoteClientUUID},
                                              {"key", "123456789"}}));

    AuthorizeRequest authorize;
    authorize.ID = "2";
    authorize.remoteClientUUID = redeem.remoteClientUUID;
    // The byte 0xfe does not occur in valid UTF-8, so the proof can come back intact only if it
    // travels in an encoded form.
    authorize.proof = platform::Data(32, 0xfe);
    authorize.protocolVersion = 3;
    EXPECT_EQ(roundTrip(authorize), authorize);

    StartSidebarItemSearchRequest sidebar;
    sidebar.ID = "3";
    // Two different steps, so that a path sent in reverse order would be noticed.
    sidebar.itemIndex = {1, 0};
    sidebar.diskPaths = {"/", "/media/x"};
    EXPECT_EQ(roundTrip(sidebar), sidebar);
    // The index path travels under the key peers use.
    EXPECT_EQ(jsonOf(sidebar.encoded()).at("itemIndes"), Json({1, 0}));

    StartFolderContentSearchRequest folder;
    folder.ID = "4";
    EXPECT_EQ(roundTrip(folder), folder);
    // The folder is left at its default-made UUID; comparing with the text of that same object
    // needs no fixed value.
    EXPECT_EQ(jsonOf(folder.encoded()).at("folderToShow"), folder.folderToShow.uuidString());

    // No ID is set from here on, so the round trip also covers the ID of a default-made request.
    StartTextSearchRequest text;
    text.text = "name:report";
    text.diskPaths = {"/home"};
    EXPECT_EQ(roundTrip(text), text);
    IconsRequest icons;
    icons.extensions = {"pdf", "txt"};
    EXPECT_EQ(roundTrip(icons), icons);
    PerformRemoteScript script;
    script.scriptName = "a.remote.sh";
    EXPECT_EQ(roundTrip(script), script);
    DownloadFileRequest download;
    download.fileUUID = "x";
    EXPECT_EQ(roundTrip(download), download);

    // Every type names its own route, and decoding reads "ROUTE" as sent.
    EXPECT_EQ(std::string(ChallengeRequest::_ROUTE), "ChallengeRequest");
    EXPECT_EQ(ChallengeRequest{}.ROUTE, "ChallengeRequest");
    EXPECT_EQ(std::string(PerformRemoteScript::_ROUTE), "PerformRemoteScript");
    // A key the type does not know, here with nested content, does not make decoding fail.
    const auto odd = StopRequest::decode(bytes(R"({"ROUTE":"Other","ID":"","extra":{"a":[1]}})"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->ROUTE, "Other");
    // Pins the length of the route list, so adding or removing a route calls for a change here
    // too.
    EXPECT_EQ(kRemoteSearchRoutes.size(), 14u);
}

TEST(RemoteSearchMessagesTest, RequestsThatDoNotReadAsTheirTypeFail) {
    struct Case {
        const char* what;
        // Hides the request type, so that decoders with different return types fit in one table.
        std::function<bool(const platform::Data&)> decodes;
        const char* json;
    };
    // Keeps the decoder by value and reduces its optional result to whether there is one.
    auto with = [](auto decode) { return [decode](const platform::Data& data) { return decode(data).has_value(); }; };
    const auto authorize = with(&AuthorizeRequest::decode);
    const auto sidebar = with(&StartSidebarItemSearchRequest::decode);
    const auto folder = with(&StartFolderContentSearchRequest::decode);
    const auto text = with(&StartTextSearchRequest::decode);
    // Up to the last two, a case spoils a single key of an otherwise complete request, so a
    // failure points at one check. The version, for example, goes from 3 to "3", to 3.5 and then
    // away: neither a text nor a fraction is converted.
    const std::vector<Case> cases = {
        {"proof not Base64", authorize,
         R"({"ROUTE":"AuthorizeRequest","ID":"1","remoteClientUUID":"u","proof":"***","protocolVersion":3})"},
        {"version as text", authorize,
         R"({"ROUTE":"AuthorizeRequest","ID":"1","remoteClientUUID":"u","proof":"","protocolVersion":"3"})"},
        {"version fractional", authorize,
         R"({"ROUTE":"AuthorizeRequest","ID":"1","remoteClientUUID":"u","proof":"","protocolVersion":3.5})"},
        {"version missing", authorize, R"({"ROUTE":"AuthorizeRequest","ID":"1","remoteClientUUID":"u","proof":""})"},
        {"index under its usual spelling", sidebar,
         R"({"ROUTE":"StartSidebarItemSearchRequest","ID":"1","itemIndex":[1,0],"diskPaths":["/"]})"},
        {"index element not an integer", sidebar,
         R"({"ROUTE":"StartSidebarItemSearchRequest","ID":"1","itemIndes":[1,"0"],"diskPaths":["/"]})"},
        {"folder not a UUID", folder, R"({"ROUTE":"StartFolderContentSearchRequest","ID":"1","folderToShow":"abc"})"},
        {"disk path not a text", text, R"({"ROUTE":"StartTextSearchRequest","ID":"1","text":"a","diskPaths":[1]})"},
        {"null for a required key", text, R"({"ROUTE":"StartTextSearchRequest","ID":"1","text":null,"diskPaths":[]})"},
        {"no ID", text, R"({"ROUTE":"StartTextSearchRequest","text":"a","diskPaths":[]})"},
        {"not an object", text, R"(["StartTextSearchRequest"])"},
        {"not JSON", text, "{"},
    };
    for (const auto& c : cases) EXPECT_FALSE(c.decodes(bytes(c.json))) << c.what;

    // A folder UUID in lower case is still a UUID.
    const auto lower =
        StartFolderContentSearchRequest::decode(bytes(R"({"ROUTE":"x","ID":"1","folderToShow":"3f2504e0-4f89-11d3-9a0c-0305e82c3301"})"));
    ASSERT_TRUE(lower);
    // The value is kept and not its spelling, so the text sent back can differ in case from the
    // text received.
    EXPECT_EQ(lower->folderToShow.uuidString(), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
}

TEST(RemoteSearchMessagesTest, RepliesKeepTheirValuesAndErrorRepliesReadOnlyWhereNothingIsRequired) {
    // replyTo enters the ID of the request being answered, seen below as REPLYING_TO_ID "9", and
    // leaves errorCode at 0.
    AuthorizeRequest::Response authorized = replyTo<AuthorizeRequest::Response>("9");
    authorized.disks = {{"/", "/", platform::Data{1, 2, 3}, true}, {"/media/usb", "usb", {}, false}};
    SidebarNodeForTransmission node;
    node.type = SidebarNodeCategory::group;
    node.name = "Changed";
    // A child inside the group makes the round trip cover the nesting of nodes.
    node.children.push_back(SidebarNodeForTransmission{SidebarNodeCategory::query, "Today", {}, "modified:today", {}});
    authorized.sideBarNodes = {node};
    authorized.remoteStripts = {"tidy.remote.sh"};
    EXPECT_EQ(roundTrip(authorized), authorized);
    const Json json = jsonOf(authorized.encoded());
    // Empty image data is the empty text, never left out or null.
    EXPECT_EQ(json.at("computerIconAsTIFF"), "");
    EXPECT_EQ(json.at("disks").at(1).at("iconAsTIFF"), "");
    EXPECT_EQ(json.at("REPLYING_TO_ID"), "9");
    EXPECT_EQ(json.at("errorCode"), 0);
    EXPECT_TRUE(json.contains("remoteStripts"));

    RedeemPairingKeyRequest::Response redeemed = replyTo<RedeemPairingKeyRequest::Response>("1");
    // An unset token is left out altogether, unlike image data, which is sent as empty text.
    EXPECT_FALSE(jsonOf(redeemed.encoded()).contains("authToken"));
    // 43 letters and the padding sign make 44 characters, the length of 32 bytes in Base64.
    redeemed.authToken = std::string(43, 'A') + "=";
    EXPECT_EQ(roundTrip(redeemed), redeemed);

    CalculateHashesRequest::Response hashes = replyTo<CalculateHashesRequest::Response>("2");
    // One value for each known digest key, so the comparison covers the whole list; "sha244" below
    // must then be one of those keys.
    for (const char* key : kRemoteDigestKeys) hashes.results[key] = "00";
    EXPECT_EQ(roundTrip(hashes), hashes);
    EXPECT_TRUE(jsonOf(hashes.encoded()).at("results").contains("sha244"));

    IconsRequest::Response icons = replyTo<IconsRequest::Response>("3");
    icons.icons = {{"folder", platform::Data{7}}, {"pdf", {}}};
    EXPECT_EQ(roundTrip(icons), icons);

    PollForResultsRequest::Response poll = replyTo<PollForResultsRequest::Response>("4");
    poll.searchFinished = true;
    // The blank in the path has to come back as a blank, not as an escape such as %20.
    poll.items.push_back(SearchResult(SearchResultSupplier::sidebar, std::nullopt, "/tmp/a b", false, 5, 10, 11, 12,
                                      false, true));
    const auto polled = PollForResultsRequest::Response::decode(poll.encoded());
    ASSERT_TRUE(polled);
    EXPECT_TRUE(polled->searchFinished);
    ASSERT_EQ(polled->items.size(), 1u);
    // The UUID must survive the trip, because a device names a folder to list by the UUID of an
    // earlier result.
    EXPECT_EQ(polled->items[0].uuid, poll.items[0].uuid);
    EXPECT_EQ(polled->items[0].path(), "/tmp/a b");

    // An error reply holds the envelope only: it reads as a reply whose one key
    // of its own is optional, and as none that requires more.
    const auto error = NetworkRequestError{"7", 9002}.encoded();
    const auto asRedeem = RedeemPairingKeyRequest::Response::decode(error);
    ASSERT_TRUE(asRedeem);
    EXPECT_EQ(asRedeem->errorCode, 9002);
    EXPECT_FALSE(asRedeem->authToken);
    EXPECT_TRUE(EmptyRequestResponse::decode(error));
    // These three need keys of their own that the envelope lacks, so an error cannot be read as a
    // successful challenge, search start or authorisation.
    EXPECT_FALSE(ChallengeRequest::Response::decode(error));
    EXPECT_FALSE(SearchStartResponse::decode(error));
    EXPECT_FALSE(AuthorizeRequest::Response::decode(error));
    // A token of the wrong type is a failure, a null one is none.
    EXPECT_FALSE(RedeemPairingKeyRequest::Response::decode(bytes(R"({"REPLYING_TO_ID":"1","errorCode":0,"authToken":5})")));
    EXPECT_TRUE(RedeemPairingKeyRequest::Response::decode(bytes(R"({"REPLYING_TO_ID":"1","errorCode":0,"authToken":null})")));
}

}  // namespace
}  // namespace corvix
