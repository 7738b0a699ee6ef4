/*
 * Turns command-line arguments into typed requests, carries them to a running instance as a
 * message and takes quorvel links apart. Arguments pass through LaunchRequest::parse, which
 * resolves relative paths against a given folder and yields either a list of requests or an error.
 * toMessage and fromMessage must bring that list across unchanged. Link texts are kept whole in
 * the requests, and QueryLink::parse later accepts or ignores them, so a link can be a valid
 * request and still have no query.
 */
#include "Corvix/app/LaunchRequest.h"
#include "Corvix/app/QueryLink.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using corvix::LaunchRequest;
using corvix::QueryLink;
using Kind = LaunchRequest::Kind;
using quorvel::testing::TemporaryDirectory;

namespace {

// For arguments that should be valid: an error is recorded as a test failure and an empty list
// returned, so the caller's comparison fails as well. Relative paths are resolved against
// /home/u/work.
std::vector<LaunchRequest> parsed(const std::vector<std::string>& arguments) {
    auto result = LaunchRequest::parse(arguments, std::filesystem::path("/home/u/work"));
    if (auto* error = std::get_if<LaunchRequest::Error>(&result)) {
        ADD_FAILURE() << error->message;
        return {};
    }
    return std::get<std::vector<LaunchRequest>>(result);
}

}  // namespace

TEST(LaunchRequest, CommandLinesBecomeRequests) {
    EXPECT_TRUE(parsed({}).empty());
    EXPECT_EQ(parsed({"quorvel:?q=invoice"}), (std::vector<LaunchRequest>{{Kind::openLink, "quorvel:?q=invoice", {}}}));
    // Links of other schemes are passed on for the link handler to ignore.
    EXPECT_EQ(parsed({"QUORVEL:?q=x"}), (std::vector<LaunchRequest>{{Kind::openLink, "QUORVEL:?q=x", {}}}));
    // The argument after --search-text is taken as the text whatever it looks like, so a leading
    // "--" does not make it an option.
    EXPECT_EQ(parsed({"--search-text", "--odd text"}),
              (std::vector<LaunchRequest>{{Kind::searchText, "--odd text", {}}}));
    // An option collects paths until the next option. "a" is resolved against the given folder,
    // "/b/../c" is reduced to "/c", and the file URL is decoded to "/x y.pdf".
    EXPECT_EQ(parsed({"--search-inside", "a", "/b/../c", "--advanced-info", "file:///x%20y.pdf"}),
              (std::vector<LaunchRequest>{{Kind::searchInside, {}, {"/home/u/work/a", "/c"}},
                                          {Kind::advancedInfo, {}, {"/x y.pdf"}}}));
    // Neighbouring files share one request, but a link between them ends it. "c" therefore gets a
    // request of its own, and the order of the command line is kept.
    EXPECT_EQ(parsed({"notes.txt", "/tmp/b.pdf", "quorvel:", "c"}),
              (std::vector<LaunchRequest>{{Kind::openFiles, {}, {"/home/u/work/notes.txt", "/tmp/b.pdf"}},
                                          {Kind::openLink, "quorvel:", {}},
                                          {Kind::openFiles, {}, {"/home/u/work/c"}}}));
}

TEST(LaunchRequest, AFileOrFolderNamedAgainInOneStartCountsOnce) {
    TemporaryDirectory home;
    const auto a = home.makeFolder("a");
    const auto b = home.makeFolder("b");
    std::filesystem::create_directory_symlink(a, home.path() / "link");
    // Gives the absolute spelling, so the cases can mix it with relative ones that are resolved
    // against the same folder.
    const auto inHome = [&](const char* relative) { return (home.path() / relative).string(); };
    // Each case pairs the arguments with the requests that should remain. Where several spellings
    // name one folder, the first one given is kept.
    const std::vector<std::pair<std::vector<std::string>, std::vector<LaunchRequest>>> cases = {
        // Every spelling of a, and a link to it, are the one folder a.
        {{"--search-inside", inHome("a"), inHome("a/"), "a/./", "b/../a", inHome("link"), "--search-inside", "a", "b"},
         {{Kind::searchInside, {}, {a}}, {Kind::searchInside, {}, {b}}}},
        // A request left with nothing new is dropped; other kinds keep their own.
        {{"--search-inside", "a", "--search-inside", "link/", "--advanced-info", "a"},
         {{Kind::searchInside, {}, {a}}, {Kind::advancedInfo, {}, {a}}}},
        {{"a", "quorvel:?q=x", "a/", "link", "b"},
         {{Kind::openFiles, {}, {a}}, {Kind::openLink, "quorvel:?q=x", {}}, {Kind::openFiles, {}, {b}}}},
        // Paths that do not exist yet are compared as written.
        {{"--advanced-info", "gone/x", "gone/x/", "gone/./x"}, {{Kind::advancedInfo, {}, {home.path() / "gone/x"}}}},
    };
    for (const auto& [arguments, expected] : cases) {
        auto result = LaunchRequest::parse(arguments, home.path());
        ASSERT_TRUE(std::holds_alternative<std::vector<LaunchRequest>>(result)) << arguments.front();
        EXPECT_EQ(std::get<std::vector<LaunchRequest>>(result), expected) << arguments.at(1);
    }
    // The running instance reads a message from another process the same way.
    auto message = platform::xpc::Value::dictionary();
    // The link comes first this time, so the link's own path is what remains and "a/" is dropped
    // as the same folder. Resolving links serves the comparison and does not change the stored
    // path.
    message.set("arguments", platform::xpc::Value::Array{platform::xpc::Value("--search-inside"),
                                                          platform::xpc::Value(inHome("link")),
                                                          platform::xpc::Value(inHome("a/"))});
    const auto forwarded = LaunchRequest::fromMessage(message);
    ASSERT_TRUE(std::holds_alternative<std::vector<LaunchRequest>>(forwarded));
    EXPECT_EQ(std::get<std::vector<LaunchRequest>>(forwarded),
              (std::vector<LaunchRequest>{{Kind::searchInside, {}, {home.path() / "link"}}}));
}

TEST(LaunchRequest, BadCommandLinesAreRefusedWithAReason) {
    // In order: two options without a value, an option followed directly by another, two unknown
    // options, a file URL that names another host, and an empty argument.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--search-text"}, {"--search-inside"}, {"--advanced-info", "--search-text", "x"}, {"--verbose"},
             {"-x"}, {"file://otherhost/x"}, {""}}) {
        auto result = LaunchRequest::parse(arguments, std::filesystem::path("/w"));
        ASSERT_TRUE(std::holds_alternative<LaunchRequest::Error>(result)) << arguments.front();
        EXPECT_FALSE(std::get<LaunchRequest::Error>(result).message.empty());
    }
    // A message from another process must not depend on this process's folder.
    EXPECT_TRUE(std::holds_alternative<LaunchRequest::Error>(LaunchRequest::parse({"notes.txt"}, std::nullopt)));
}

TEST(LaunchRequest, TheMessageToTheRunningInstanceCarriesTheSameRequests) {
    // "docs" and "x.txt" become absolute here, before the message is made, so the receiver needs
    // no folder to resolve them. The arguments cover four kinds of request.
    const auto requests = parsed({"--search-inside", "docs", "--search-text", "a b", "quorvel:?q=1", "x.txt"});
    const auto message = LaunchRequest::toMessage(requests);
    const auto back = LaunchRequest::fromMessage(message);
    ASSERT_TRUE(std::holds_alternative<std::vector<LaunchRequest>>(back));
    EXPECT_EQ(std::get<std::vector<LaunchRequest>>(back), requests);

    // The message comes from another process, so its form is checked: a number in the list, or a
    // message that is no dictionary, gives an error.
    auto notText = platform::xpc::Value::dictionary();
    notText.set("arguments", platform::xpc::Value::Array{platform::xpc::Value(std::int64_t(3))});
    EXPECT_TRUE(std::holds_alternative<LaunchRequest::Error>(LaunchRequest::fromMessage(notText)));
    EXPECT_TRUE(std::holds_alternative<LaunchRequest::Error>(LaunchRequest::fromMessage(platform::xpc::Value("x"))));
}

TEST(QueryLink, ItemsOfQuorvelLinks) {
    // Each text is paired with its query and location. Percent codes are decoded as UTF-8, so
    // %E2%82%AC becomes €, while "+" stays a plus sign. The first q wins, unknown items are
    // skipped, and an item without a value counts as empty. A raw space or a scheme not in lower
    // case gives no link.
    const std::vector<std::pair<std::string, std::optional<QueryLink>>> cases = {
        {"quorvel:", QueryLink{"", ""}},
        {"quorvel:?q=invoice", QueryLink{"invoice", ""}},
        {"quorvel://search/any?q=invoice&location=Home", QueryLink{"invoice", "Home"}},
        {"quorvel:?location=in%20home", QueryLink{"", "in home"}},
        {"quorvel:?q=a%20b+c", QueryLink{"a b+c", ""}},
        {"quorvel:?q=%E2%82%AC%20%3A%20is%20pdf&other=1", QueryLink{"€ : is pdf", ""}},
        {"quorvel:?q&location=", QueryLink{"", ""}},
        {"quorvel:?q=first&q=second", QueryLink{"first", ""}},
        {"quorvel:?q=a b", std::nullopt},
        {"QUORVEL:?q=x", std::nullopt},
        {"Quorvel:?q=x", std::nullopt},
        {"https://example.com/?q=x", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(QueryLink::parse(text), expected) << text;
}
