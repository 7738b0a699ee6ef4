// The tag command on real files tagged through the "user.xdg.tags" attribute,
// and its completion from the known tags.

#include "Corvix/commands/LabelCommand.h"
#include "Corvix/stores/LabelTagManager.h"
#include "platform/foundation/ExtendedAttributes.h"
#include "tests/commands/CommandsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace corvix {
namespace {

// Tagged files on a disk file system (the temporary folder may refuse user attributes).
class LabelCommandTest : public ::testing::Test {
protected:
    // Tries one tag on a throwaway file. ENOTSUP means the tests could not work here, so they are
    // skipped; another error lets the test go on, and tagged() then reports it. A skip in SetUp
    // keeps the test body from running.
    void SetUp() override {
        const auto probe = folder_.write("probe");
        if (platform::writeTagNames(probe.string(), {"x"}) == ENOTSUP) {
            GTEST_SKIP() << "the build folder's file system keeps no user extended attributes";
        }
    }

    // The tags are written before the result is handed out, so a command applied to it finds them
    // in place. The call must return 0; any other value is an error number.
    SearchResult tagged(const std::string& name, const std::vector<std::string>& tags, bool folder = false) {
        const auto path = folder ? folder_.makeFolder(name) : folder_.write(name);
        EXPECT_EQ(platform::writeTagNames(path.string(), tags), 0);
        return testing::resultFor(path);
    }

    quorvel::testing::TemporaryDirectory folder_{quorvel::testing::buildDirectory()};
};

TEST_F(LabelCommandTest, EachTagIsComparedWholeWithoutRegardToCase) {
    struct Case {
        const char* query;
        std::vector<std::string> tags;
        CommandApplyResult verdict;
    };
    // A tag must match as a whole: "Reddish" and "Bored" both contain "red" and still do not
    // count. One matching tag among several is enough. Quotes make "work home" a single name,
    // which the separate tags Work and Home do not satisfy. Case is ignored beyond ASCII too, as
    // "über" against "ÜBER" shows.
    const Case cases[] = {
        {"tag red", {"Red"}, CommandApplyResult::accept},
        {"not tag red", {"Red"}, CommandApplyResult::exclude},
        {"tag red", {}, CommandApplyResult::exclude},
        {"not tag red", {}, CommandApplyResult::accept},
        {"tag red", {"Reddish", "Bored"}, CommandApplyResult::exclude},
        {"tag red", {"Work", "RED"}, CommandApplyResult::accept},
        {"tag \"work home\"", {"Work", "Home"}, CommandApplyResult::exclude},
        {"tag \"work home\"", {"Work Home"}, CommandApplyResult::accept},
        {"tag über", {"ÜBER"}, CommandApplyResult::accept},
    };
    int index = 0;
    for (const auto& c : cases) {
        const auto command = testing::onlyCommand<LabelCommand>(c.query);
        ASSERT_TRUE(command) << c.query;
        // Each row gets a file of its own, f0, f1 and so on, so that the tags of one row cannot
        // reach the next.
        EXPECT_EQ(testing::apply(*command, tagged("f" + std::to_string(index++), c.tags)), c.verdict) << c.query;
    }
    const auto folderItem = tagged("folder", {"red"}, true);
    EXPECT_EQ(testing::apply(LabelCommand("red", false), folderItem), CommandApplyResult::accept);
    // A name typed into the editor keeps its case and still finds the tag.
    EXPECT_EQ(testing::apply(LabelCommand("Red", false), tagged("typed", {"red"})), CommandApplyResult::accept);
}

TEST_F(LabelCommandTest, ItemsWithoutReadableTags) {
    // This path was never created. An item whose tags cannot be read counts as untagged, so the
    // plain form excludes it and the negated form accepts it.
    const auto gone = testing::resultWith((folder_.path() / "gone").string());
    EXPECT_EQ(testing::apply(LabelCommand("red", false), gone), CommandApplyResult::exclude);
    EXPECT_EQ(testing::apply(LabelCommand("red", true), gone), CommandApplyResult::accept);
    const auto item = tagged("any", {"red"});
    // An empty name matches no tag, even on an item that has one.
    EXPECT_EQ(testing::apply(LabelCommand("", false), item), CommandApplyResult::exclude);
    EXPECT_EQ(testing::apply(LabelCommand("", true), item), CommandApplyResult::accept);
}

TEST_F(LabelCommandTest, CompletesKnownTagsInLowerCase) {
    // Reading a file's tags makes them known.
    LabelTagManager::shared().clearCache();
    // Called for its side effect, so the returned labels are ignored.
    LabelTagManager::shared().labels(tagged("known", {"Project", "Private"}).url);
    EXPECT_EQ(LabelCommandFactory::autoCompletor(SentenceWords("pro")), "project");
    EXPECT_EQ(LabelCommandFactory::autoCompletor(SentenceWords("Pri")), "private");
    // A tag typed in full has nothing left to complete.
    EXPECT_EQ(LabelCommandFactory::autoCompletor(SentenceWords("project")), std::nullopt);
    EXPECT_EQ(LabelCommandFactory::autoCompletor({}), std::nullopt);
    // Leaves no tags behind in the shared manager for later tests.
    LabelTagManager::shared().clearCache();
}

TEST(LabelCommandFactoryTest, Commands) {
    const LabelCommandFactory factory;
    // The factory takes a word of the parsed sentence as its argument; the same name given as a
    // plain string is refused further down.
    const SentenceComponent red = SentenceWords("Red").front();
    // "labelExcluding" gives the negated form, while "other" falls to the plain one. The factory
    // also puts the name in lower case, so "Red" becomes "red".
    const auto excluding = std::dynamic_pointer_cast<LabelCommand>(factory.create("labelExcluding", {red}, {}));
    ASSERT_TRUE(excluding);
    EXPECT_TRUE(excluding->notTag());
    EXPECT_EQ(excluding->labelName(), "red");
    EXPECT_EQ(excluding->commandToString(), "not tag red");
    EXPECT_EQ(excluding->commandExample(), "not tag **red**");
    const auto other = std::dynamic_pointer_cast<LabelCommand>(factory.create("other", {red}, {}));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->notTag());
    EXPECT_FALSE(factory.create("label", {std::string("red")}, {}));

    const LabelCommand plain("red", false);
    EXPECT_EQ(plain.commandExample(), "tag **red**");
    EXPECT_TRUE(plain.isReplaceableWith(LabelCommand("red", false)));
    // The comparison is exact here, unlike the match against a file's tags: the constructor keeps
    // "Red" as given, and that differs from "red". A different negation rules out a replacement as
    // well.
    EXPECT_FALSE(plain.isReplaceableWith(LabelCommand("Red", false)));
    EXPECT_FALSE(plain.isReplaceableWith(*excluding));
    // The two forms have texts of their own, so one query may hold both.
    EXPECT_EQ(testing::commandsFor("tag red not tag blue").size(), 2u);

}

}  // namespace
}  // namespace corvix
