// The mail search: the message reader over real message files (.emlx, .eml,
// maildir), the command's texts and tests, and its walk inside a real search.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/EmlxParse.h"
#include "Corvix/commands/MailSearchCommand.h"
#include "Corvix/search/SearchManager.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/commands/CommandsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

namespace corvix {
namespace {

using quorvel::testing::TemporaryDirectory;
using Strings = std::vector<std::string>;

// The words are spread so that a hit tells which part was read: "invoice" stands in the Subject,
// "paid in full" in the plain part and "ninety" in the HTML part. The plain part also needs
// quoted-printable decoding, =E2=80=94 being the three UTF-8 bytes of the dash.
const std::string kMultipart =
    "From: Alice Example <alice@example.org>\r\n"
    "To: Bob <bob@example.org>\r\n"
    "Subject: Invoice 2024-17\r\n"
    "Message-ID: <routing-4711@example.org>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/alternative; boundary=\"XYZ\"\r\n"
    "\r\n"
    "--XYZ\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "The amount was paid in full =E2=80=94 thanks.\r\n"
    "--XYZ\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "\r\n"
    "<html><body><p>Total:</p>  <b>ninety&nbsp;euros</b><script>hiddenscript()</script></body></html>\r\n"
    "--XYZ--\r\n";

// The message in a mail program's own file: the count line, the message, then
// the program's own data, which must never be searched.
std::string emlxOf(const std::string& message, std::string countLine = {}) {
    // The count covers the bytes of the message alone, neither its own line nor the plist after
    // it. That is how a reader knows where to stop before "trailingword".
    if (countLine.empty()) countLine = std::to_string(message.size());
    return countLine + "\n" + message + "<?xml version=\"1.0\"?><plist><trailingword/></plist>";
}

// The bytes \xe9 and \xfc are single Latin-1 letters and no valid UTF-8 where they stand. A hex
// escape swallows every hex digit after it, so the character that follows must not be one: here it
// is a blank or an "r".
const std::string kLatin1 =
    "From: =?iso-8859-1?q?J=F6rg?= <jorg@example.de>\n"
    "Subject: Caf\xe9 bill\n"
    "Content-Type: text/plain; charset=iso-8859-1\n"
    "Content-Transfer-Encoding: 8bit\n"
    "\n"
    "Die Rechnung f\xfcr das Caf\xe9 ist bezahlt.\n";

// With neither a Subject nor MIME headers, this message has to be read by the defaults for a plain
// text body.
const std::string kNoSubject =
    "From: carol@example.org\n"
    "To: dave@example.org\n"
    "\n"
    "A quick note about the budget.\n";

// The false marks the path as a file, not a folder.
platform::URL urlOf(const std::filesystem::path& path) { return platform::URL::fileURL(path.string(), false); }

// The reader is given no layout, just a URL, so it has to tell the layouts apart by itself. The
// same calls on header() and search() must then work for each of them.
TEST(MailMessageReaderTest, ReadsHeadersAndEveryTextPartOfEachLayout) {
    TemporaryDirectory folder;
    const auto emlx = folder.write("Messages/17.emlx", emlxOf(kMultipart));
    // The second argument asks for the headers alone; false reads the body as well.
    const auto message = emlxParse::read(urlOf(emlx), false);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->header().subject, "Invoice 2024-17");
    EXPECT_EQ(message->header().from, "Alice Example <alice@example.org>");
    EXPECT_EQ(message->header().to, "Bob <bob@example.org>");
    ASSERT_GE(message->header().addFields.size(), 5u);
    // Both versions of the alternative: the plain one decoded, the HTML one as its text.
    EXPECT_TRUE(message->search({"INVOICE", "paid in full — thanks"}));
    // In the source, two blanks and several tags lie between "Total:" and "ninety", and a
    // non-breaking space before "euros". The phrase matches because tags are dropped, such gaps
    // count as one blank, and case is ignored.
    EXPECT_TRUE(message->search({"total: ninety euros"}));
    EXPECT_FALSE(message->search({"hiddenscript"}));
    EXPECT_FALSE(message->search({"<b>"}));
    EXPECT_FALSE(message->search({"trailingword"})) << "bytes after the counted message are never read";
    EXPECT_TRUE(message->search({"routing-4711"})) << "any header value counts";
    // One missing word is enough to fail, although "invoice" is found.
    EXPECT_FALSE(message->search({"invoice", "absent"}));

    const auto headersOnly = emlxParse::read(urlOf(emlx), true);
    ASSERT_TRUE(headersOnly);
    EXPECT_EQ(headersOnly->header(), message->header());
    EXPECT_TRUE(headersOnly->search({"invoice"}));
    // "paid" stands in the body alone, so finding it here would mean that the body was read in
    // spite of the flag. "invoice" above still matches through the Subject.
    EXPECT_FALSE(headersOnly->search({"paid"}));

    // A legacy character set is decoded by the parser, not refused as bad UTF-8.
    const auto latin1 = emlxParse::read(urlOf(folder.write("old.eml", kLatin1)), false);
    ASSERT_TRUE(latin1);
    EXPECT_EQ(latin1->header().subject, "Café bill");
    EXPECT_EQ(latin1->header().from, "Jörg <jorg@example.de>");
    EXPECT_TRUE(latin1->search({"für das café"}));

    // A maildir file without a subject is still a message; rows show a placeholder.
    const auto bare = emlxParse::read(urlOf(folder.write("Maildir/cur/1700000000.M1P2.host:2,S", kNoSubject)), false);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->header().subject, "");
    EXPECT_EQ(bare->header().displayName(), emlxParse::kNoSubjectPlaceholder);
    EXPECT_TRUE(bare->search({"budget"}));

    EXPECT_FALSE(emlxParse::read(urlOf(folder.path() / "missing.eml"), false));
    // A file far larger than any message is not read into memory at all (sparse here).
    const auto huge = folder.write("huge.eml", kNoSubject);
    // The file is one byte over the limit and is asked for with headers only, which shows that the
    // size limit holds even when no body is wanted.
    std::filesystem::resize_file(huge, emlxParse::kMaxMessageBytes + 1);
    EXPECT_FALSE(emlxParse::read(urlOf(huge), true));
}

TEST(MailMessageReaderTest, TheCountLineIsReadStrictlyAndClampedToTheFile) {
    // These are 23 bytes: 11 for the Subject line, 1 for the empty line and 11 for the body. A
    // count of 24 in the table therefore already asks for one byte more than there is and yields
    // the whole message.
    const std::string message = "Subject: s\n\nbody words\n";
    struct Case {
        std::string file;
        std::optional<std::string> messageBytes;
    };
    // A count may have blanks or tabs around it and a plus sign. A count of 0 is valid and gives
    // an empty message, which is different from nullopt, the answer to a line that cannot be read
    // as a count. The row of twenty nines is too large for 64 bits and is refused, not clamped.
    const std::vector<Case> cases = {
        {" 24\t\n" + message, message},
        {"+24\n" + message, message},
        {std::to_string(message.size() + 5000) + "\n" + message, message},  // longer than the file: the rest
        {"5\n" + message, std::string("Subje")},
        {"0\n" + message, std::string()},
        {"24\r\n" + message, std::nullopt},  // a carriage return is no blank
        {"-3\n" + message, std::nullopt},
        {"\n" + message, std::nullopt},
        {"twelve\n" + message, std::nullopt},
        {"99999999999999999999\n" + message, std::nullopt},
        {"24", std::nullopt},  // no line feed at all
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto bytes = emlxParse::emlxMessageBytes(c.file);
        // The two must agree before either optional is dereferenced below, hence the ASSERT.
        ASSERT_EQ(bytes.has_value(), c.messageBytes.has_value()) << c.file;
        if (bytes) {
            EXPECT_EQ(std::string(*bytes), *c.messageBytes) << c.file;
        }
    }
    // A cut message still parses as far as it goes.
    const auto cut = emlxParse::parse(urlOf("/cut.emlx"), "14\n" + message, emlxParse::Layout::emlx, false);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->header().subject, "s");
    EXPECT_FALSE(cut->search({"words"}));
}

TEST(MailSearchCommandTest, FactoryTextsAndTheHeaderConditions) {
    // The search text is lower-cased as a whole and keeps its comma and blank in content();
    // splitting and trimming happen in wordsToSearchFor().
    const auto plain = testing::onlyCommand<MailSearchCommand>("mailsearch \"Invoice, paid\"");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->content(), "invoice, paid");
    EXPECT_EQ(plain->wordsToSearchFor(), (Strings{"invoice", "paid"})) << "pieces are trimmed";
    EXPECT_TRUE(plain->to().empty());
    EXPECT_EQ(plain->commandToString(), "mailsearch \"invoice, paid\"");
    // The command brings its own engine: the word-based searches stop, and the one data source it
    // supplies finds the items instead.
    EXPECT_TRUE(plain->commandStopsWordBasedSearches());
    EXPECT_EQ(plain->suppliedDataSources().size(), 1u);

    // Unlike the search text, the to and from values keep the case typed. In the canonical text
    // the search words are quoted even when they are a single word, the other two where they need
    // it, as "Bob Smith" does and alice does not.
    const auto both = testing::onlyCommand<MailSearchCommand>("mailsearch invoice to \"Bob Smith\" from alice");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->to(), "Bob Smith");
    EXPECT_EQ(both->from(), "alice");
    EXPECT_EQ(both->commandToString(), "mailsearch \"invoice\" to \"Bob Smith\" from alice");
    // Every canonical text reads back into the same command.
    for (const auto& command : {plain, both, std::make_shared<MailSearchCommand>(",,a,", "", "x\"y")}) {
        // The third command is built directly, not parsed, so that stray commas and a quotation
        // mark inside a value have to survive the writing and reading too.
        const auto again = testing::onlyCommand<MailSearchCommand>(command->commandToString());
        ASSERT_TRUE(again) << command->commandToString();
        EXPECT_EQ(again->content(), command->content());
        EXPECT_EQ(again->to(), command->to());
        EXPECT_EQ(again->from(), command->from());
    }
    // The two differ in words and conditions, so replacement does not depend on the values.
    EXPECT_TRUE(plain->isReplaceableWith(*both));
    const auto copy = std::dynamic_pointer_cast<MailSearchCommand>(both->copy());
    EXPECT_EQ(copy->to(), "Bob Smith");
    EXPECT_NE(copy->id(), both->id());

    const auto message = emlxParse::parse(urlOf("/m.eml"), kMultipart, emlxParse::Layout::wholeFile, false);
    ASSERT_TRUE(message);
    struct Case {
        std::string to, from;
        bool matches;
    };
    // "invoice" is in the message for every row, so the verdict hangs on to and from alone. An
    // empty condition is no condition, a part of the address is enough, and when both are given
    // both must hold. The last row fails because Bob is the recipient, not the sender.
    for (const auto& c : std::vector<Case>{{"", "", true}, {"BOB", "", true}, {"", "alice@", true},
                                           {"bob", "alice", true}, {"carol", "", false}, {"", "bob", false}}) {
        EXPECT_EQ(MailSearchCommand("invoice", c.to, c.from).messageMatches(*message), c.matches) << c.to << "/" << c.from;
    }
    // Items of other engines never pass, even real messages.
    TemporaryDirectory folder;
    auto item = testing::resultFor(folder.write("a.eml", kMultipart));
    EXPECT_EQ(testing::apply(MailSearchCommand("invoice", "", ""), item), CommandApplyResult::exclude);
    // Nothing but the supplier changes between the two calls, and the verdict turns from exclude
    // to accept.
    item.searchResultSuppliedBy = SearchResultSupplier::MailSearchDataSource;
    EXPECT_EQ(testing::apply(MailSearchCommand("invoice", "", ""), item), CommandApplyResult::accept);
    EXPECT_EQ(testing::apply(MailSearchCommand("invoice,absent", "", ""), item), CommandApplyResult::exclude);
}

using Owner = testing::PathsOwner;

// Runs whole searches against a temporary mail folder. The folder setting, the advice flag and the
// presenter are shared by the process, so each test starts from a known state and leaves nothing
// behind.
class MailSearchWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::standard().set(MailSearchDataSource::kMailFolderKey, mail_.path().string());
        // A flag left set by an earlier test would suppress the advice that a later one waits for.
        platform::UserDefaults::standard().removeObject(MailSearchDataSource::kShownAdviceKey);
    }
    void TearDown() override {
        platform::UserDefaults::standard().removeObject(MailSearchDataSource::kMailFolderKey);
        // A test's presenter may capture that test's local variables by reference, so it must not
        // stay installed after the test has ended.
        MailSearchDataSource::setNoMailAccessPresenter(nullptr);
    }

    // Runs one query to its end and returns the paths the owner received. Every call makes a new
    // manager and owner, so results do not mix between queries.
    std::set<std::string> search(const std::string& text) {
        const auto owner = std::make_shared<Owner>();
        // The location lies elsewhere: mail results do not need to be inside it.
        const SearchLocation location(std::vector<platform::URL>{platform::URL::fileURL(elsewhere_.path().string(), true)});
        auto manager = SearchManager::make(QueryContainer(text, location), false, owner);
        // The weak pointer shows when the manager is really gone. Waiting for finished alone could
        // let a search still winding down run into the next query or into the removal of the
        // folders.
        std::weak_ptr<SearchManager> weak = manager;
        manager->search();
        manager.reset();
        EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished && weak.expired(); }));
        // Work still queued on the main loop is run before the paths are read.
        platform::MainRunLoop::shared().runPending();
        return owner->paths;
    }
    std::string at(const std::string& relative) const { return (mail_.path() / relative).string(); }

    TemporaryDirectory mail_;
    TemporaryDirectory elsewhere_;
};

// Nearly every file holds the same message, so whether it is found depends on its place and name,
// not on its text.
TEST_F(MailSearchWalkTest, FindsTheMessagesOfEveryLayoutThatHoldAllWords) {
    mail_.write("Mail/INBOX.mbox/Messages/1.emlx", emlxOf(kMultipart));
    mail_.write("Mail/INBOX.mbox/Messages/2.EMLX", emlxOf(kMultipart));  // upper case: not a message file
    mail_.write("Mail/MailData/Envelope.emlx", emlxOf(kMultipart));      // the mail program's own data
    mail_.write("export/invoice.eml", kMultipart);
    mail_.write("Maildir/cur/1700000001.M2P3.host:2,S", kMultipart);
    // This is the one message with "café" and without "invoice", so the two queries below have no
    // result in common.
    mail_.write("Maildir/new/1700000002.M3P4.host", kLatin1);
    mail_.write("Maildir/tmp/1700000003.M4P5.host", kMultipart);  // still being delivered
    mail_.write("Maildir/.Archive/cur/1700000004.M5P6.host:2,S", kMultipart);  // a Maildir++ folder
    mail_.write("Maildir/.cache/invoice.eml", kMultipart);                     // hidden: not visited
    // Both words are in this file, yet it is no message, and the word-based searches that might
    // find it do not run.
    mail_.write("notes/invoice.txt", "Invoice paid");

    EXPECT_EQ(search(": mail invoice,paid"),
              (std::set<std::string>{at("Mail/INBOX.mbox/Messages/1.emlx"), at("export/invoice.eml"),
                                     at("Maildir/cur/1700000001.M2P3.host:2,S"),
                                     at("Maildir/.Archive/cur/1700000004.M5P6.host:2,S")}));
    EXPECT_EQ(search(": mail café"), (std::set<std::string>{at("Maildir/new/1700000002.M3P4.host")}));
    // The words match, but every message with "invoice" comes from Alice.
    EXPECT_EQ(search(": mailsearch invoice from nobody"), std::set<std::string>{});
    EXPECT_EQ(search(": mail \",,\""), std::set<std::string>{}) << "no words: nothing, and no walk";
}

// The folder setting is pointed at a path that does not exist, which stands for a mail folder that
// cannot be read. The presenter records the folder it is told about instead of showing anything.
TEST_F(MailSearchWalkTest, AnUnreadableMailFolderIsExplainedUntilTheUserSaysNoMore) {
    platform::UserDefaults::standard().set(MailSearchDataSource::kMailFolderKey, at("absent"));
    std::vector<std::string> shown;
    MailSearchDataSource::setNoMailAccessPresenter([&](const std::string& folder) { shown.push_back(folder); });
    EXPECT_TRUE(search(": mail invoice").empty());
    // The advice may arrive on the main loop after the search has finished, so the test waits for
    // it.
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown, Strings{at("absent")});

    EXPECT_TRUE(search(": mail \",\"").empty());  // no words: no advice either
    platform::UserDefaults::standard().set(MailSearchDataSource::kShownAdviceKey, true);
    EXPECT_TRUE(search(": mail invoice").empty());
    // Advice that was queued would be delivered here, so the count below would show it. It stays
    // at the 1 from the first search.
    platform::MainRunLoop::shared().runPending();
    EXPECT_EQ(shown.size(), 1u);

    // "~/" in the setting is the home folder.
    platform::UserDefaults::standard().set(MailSearchDataSource::kMailFolderKey, "~/Post");
    EXPECT_EQ(MailSearchDataSource::mailFolder(), (quorvel::testing::testHome() / "Post").string());
    platform::UserDefaults::standard().removeObject(MailSearchDataSource::kMailFolderKey);
    // Without the setting, the folder is "Maildir" in the home folder.
    EXPECT_EQ(MailSearchDataSource::mailFolder(), (quorvel::testing::testHome() / "Maildir").string());
}

}  // namespace
}  // namespace corvix
