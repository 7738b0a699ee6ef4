// The extension command on real files and folders, and the extension variable.

#include "Corvix/commands/ExtensionCommand.h"
#include "tests/commands/CommandsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

// Runs the extension command along two routes: queries parsed and applied to items made on disk,
// and commands built straight through the factory or the constructor. The first test compares
// whole names with the wanted ending, plain and negated. The second follows a typed extension
// through the variable parser, the factory, the canonical texts, the search strings, an edit and a
// copy. Both rest on the same stored form: a lower-case extension without its leading period, plus
// a negation flag.
TEST(ExtensionCommandTest, NamesEndingInTheExtension) {
    quorvel::testing::TemporaryDirectory folder;
    struct Case {
        const char* query;
        const char* name;
        bool isFolder;
        CommandApplyResult verdict;
    };
    // The wanted text is held against the end of the whole name, not only the part after the last
    // period: "archive.tar.gz" passes both ".tar.gz" and ".gz", while "archive.gz" fails
    // ".tar.gz". Negation turns the answer around, so README, which has no extension, passes "not
    // .pdf". Folders are judged by name like files.
    const Case cases[] = {
        {".pdf", "report.pdf", false, CommandApplyResult::accept},
        {".pdf", "REPORT.PDF", false, CommandApplyResult::accept},
        {".pdf", "report.doc", false, CommandApplyResult::exclude},
        {".pdf", "README", false, CommandApplyResult::exclude},
        {".pdf", "pdf", false, CommandApplyResult::exclude},
        {".pdf", ".pdf", false, CommandApplyResult::exclude},  // a hidden file without an extension
        {".pdf", "plain folder", true, CommandApplyResult::exclude},
        {"not .pdf", "report.pdf", false, CommandApplyResult::exclude},
        {"not .pdf", "report.doc", false, CommandApplyResult::accept},
        {"not .pdf", "README", false, CommandApplyResult::accept},
        {".tar.gz", "archive.tar.gz", false, CommandApplyResult::accept},
        {".tar.gz", "archive.gz", false, CommandApplyResult::exclude},
        {".gz", "archive.tar.gz", false, CommandApplyResult::accept},
        {"not .tar.gz", "archive.TAR.GZ", false, CommandApplyResult::exclude},
        {".app", "Tool.app", true, CommandApplyResult::accept},
    };
    for (const auto& c : cases) {
        const auto path = c.isFolder ? folder.makeFolder(c.name) : folder.write(c.name);
        const auto command = testing::onlyCommand<ExtensionCommand>(c.query);
        ASSERT_TRUE(command) << c.query;
        EXPECT_EQ(testing::apply(*command, testing::resultFor(path)), c.verdict) << c.query << " on " << c.name;
        // Names such as report.pdf recur, and a file system that ignores case would take
        // archive.TAR.GZ for archive.tar.gz, so each row starts from a freshly made item.
        std::filesystem::remove(path);
    }
    // A lone period names no extension.
    EXPECT_EQ(testing::apply(ExtensionCommand("", false), testing::resultWith("/a/file.")), CommandApplyResult::exclude);
}

TEST(ExtensionCommandTest, VariableFactoryAndStrings) {
    // Keeps "no extension typed" (nullopt, for "pdf") apart from "an empty extension" (for ".").
    // The any_cast throws unless the variable holds a std::string, so the value's type is checked
    // too.
    auto value = [](const char* text) -> std::optional<std::string> {
        const auto result = ExtensionCommandFactory::extensionVariable(SentenceWords(text));
        if (!result) return std::nullopt;
        return std::any_cast<std::string>(result->value);
    };
    EXPECT_EQ(value(".PDF"), "pdf");
    // One period is taken off; a second stays part of the extension.
    EXPECT_EQ(value("..pdf"), ".pdf");
    EXPECT_EQ(value("."), "");
    EXPECT_EQ(value("pdf"), std::nullopt);

    const ExtensionCommandFactory factory;
    // The phrase name picks the form: "extension" gives the plain command, "other" the negated
    // one. The argument may come with or without its period.
    const auto positive = std::dynamic_pointer_cast<ExtensionCommand>(factory.create("extension", {std::string(".PDF")}, {}));
    const auto negated = std::dynamic_pointer_cast<ExtensionCommand>(factory.create("other", {std::string("pdf")}, {}));
    ASSERT_TRUE(positive && negated);
    // An argument of the wrong type gives a null command.
    EXPECT_FALSE(factory.create("extension", {std::int64_t{1}}, {}));
    EXPECT_EQ(positive->wantedFileNameExtension(), "pdf");
    EXPECT_TRUE(negated->isNot());
    EXPECT_EQ(positive->commandToString(), ".pdf");
    EXPECT_EQ(negated->commandToString(), "not .pdf");
    EXPECT_EQ(positive->commandExample(), ".**pdf**");
    EXPECT_EQ(negated->commandExample(), "not .**pdf**");
    // The plain form offers its extension as an extra search string; the negated one offers none,
    // since the names it accepts lack that ending. Its highlight string keeps the period.
    EXPECT_EQ(positive->commandImpExtraSearchStrings(), std::vector<std::string>{"pdf"});
    EXPECT_TRUE(negated->commandImpExtraSearchStrings().empty());
    EXPECT_EQ(negated->commandExtraHighlightStrings(), std::vector<std::string>{".pdf"});
    // A different extension does not stop a replacement, but a different negation does.
    EXPECT_TRUE(positive->isReplaceableWith(ExtensionCommand("doc", false)));
    EXPECT_FALSE(positive->isReplaceableWith(*negated));

    // What the editor types is kept in lower case without its period.
    positive->setWantedFileNameExtension(".TXT");
    EXPECT_EQ(positive->wantedFileNameExtension(), "txt");
    const auto copy = positive->copy();
    EXPECT_NE(copy->id(), positive->id());
    EXPECT_EQ(copy->commandToString(), ".txt");
}

}  // namespace
}  // namespace corvix
