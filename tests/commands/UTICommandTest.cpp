// The kind command on real files of several types, and its variable.

#include "Corvix/commands/UTICommand.h"
#include "tests/commands/CommandsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

constexpr unsigned char kPNG[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

TEST(UTICommandTest, KindsOfRealFiles) {
    quorvel::testing::TemporaryDirectory folder;
    const auto pdf = testing::resultFor(folder.write("manual.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"));
    const auto png = testing::resultFor(folder.write("photo.png", std::string(reinterpret_cast<const char*>(kPNG), sizeof kPNG)));
    const auto text = testing::resultFor(folder.write("notes.txt", "plain words\n"));
    const auto script = testing::resultFor(folder.write("build.sh", "#!/bin/sh\necho hi\n"));
    const auto desktop = testing::resultFor(folder.write("editor.desktop", "[Desktop Entry]\nType=Application\n"));
    const auto directory = testing::resultFor(folder.makeFolder("images"));
    std::filesystem::create_symlink(folder.path() / "notes.txt", folder.path() / "link");
    const auto link = testing::resultFor(folder.path() / "link");

    struct Case {
        const char* word;
        const SearchResult& item;
        CommandApplyResult verdict;
    };
    const Case cases[] = {
        {"pdf", pdf, CommandApplyResult::accept},          {"pdf", png, CommandApplyResult::exclude},
        {"image", png, CommandApplyResult::accept},        {"image", text, CommandApplyResult::exclude},
        {"text", text, CommandApplyResult::accept},        {"source", script, CommandApplyResult::accept},
        {"executable", script, CommandApplyResult::accept}, {"app", desktop, CommandApplyResult::accept},
        {"alias", link, CommandApplyResult::accept},       {"alias", text, CommandApplyResult::exclude},
        {"public.data", pdf, CommandApplyResult::accept},  {"public.data", directory, CommandApplyResult::exclude},
        // "file" and "folder" go by the directory flag alone.
        {"file", pdf, CommandApplyResult::accept},         {"file", directory, CommandApplyResult::exclude},
        {"folder", directory, CommandApplyResult::accept}, {"folder", png, CommandApplyResult::exclude},
        // A word outside the table is looked for in the type's description.
        {"png", png, CommandApplyResult::accept},          {"png", text, CommandApplyResult::exclude},
    };
    for (const auto& c : cases) {
        UTICommand command(c.word);
        EXPECT_EQ(testing::apply(command, c.item), c.verdict) << "is " << c.word << " on " << c.item.path();
    }
}

TEST(UTICommandTest, KindVariable) {
    auto value = [](const char* text) -> std::optional<std::string> {
        const auto result = UTICommandFactory::utiVariable(SentenceWords(text));
        if (!result) return std::nullopt;
        return std::any_cast<std::string>(result->value);
    };
    EXPECT_EQ(value("Image"), "image");
    EXPECT_EQ(value("im"), std::nullopt) << "the start of a kind word is left to completion";
    EXPECT_EQ(value("diskim"), std::nullopt);
    EXPECT_EQ(value("diskimage"), "diskimage");
    EXPECT_EQ(value("markdown"), "markdown");
    EXPECT_EQ(value("folder"), std::nullopt);
    EXPECT_EQ(value("content"), std::nullopt);
    EXPECT_EQ(UTICommandFactory::autoCompletor(SentenceWords("a")), "alias") << "kind words are tried in order";
    EXPECT_EQ(UTICommandFactory::autoCompletor(SentenceWords("pr")), "presentation");
    EXPECT_EQ(UTICommandFactory::autoCompletor({}), std::nullopt);

    // No kind word begins another, so each can be typed whole.
    const auto& table = UTICommand::specialCaseToUTI();
    EXPECT_EQ(table.size(), 16u);
    for (const auto& [word, patterns] : table) {
        for (const auto& [other, otherPatterns] : table) {
            EXPECT_TRUE(word == other || !other.starts_with(word)) << word << " begins " << other;
        }
    }
    const auto sorted = UTICommand::sortedKindWords();
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
}

TEST(UTICommandTest, CommandInterface) {
    const UTICommandFactory factory;
    const auto pdf = factory.create("uti", {std::string("pdf")}, {});
    ASSERT_TRUE(pdf);
    EXPECT_FALSE(factory.create("uti", {std::int64_t{1}}, {}));
    EXPECT_EQ(pdf->commandToString(), "is pdf");
    EXPECT_EQ(pdf->commandExample(), "is **pdf**");
    EXPECT_TRUE(pdf->isReplaceableWith(UTICommand("pdf")));
    EXPECT_FALSE(pdf->isReplaceableWith(UTICommand("image")));
    EXPECT_NE(pdf->copy()->id(), pdf->id());
    // Typed into the editor in capitals, a word keeps its case and is no kind word.
    EXPECT_EQ(testing::apply(UTICommand("PDF"), testing::resultWith("/nowhere/a.txt")), CommandApplyResult::exclude);
}

}  // namespace
}  // namespace corvix
