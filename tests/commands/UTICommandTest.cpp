// The kind command on real files of several types, and its variable.

#include "Corvix/commands/UTICommand.h"
#include "tests/commands/CommandsTestSupport.h"
#include "tests/support/MetadataFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace corvix {
namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (const int value : values) text.push_back(static_cast<char>(value));
    return text;
}

// The start of a 64-bit little-endian ELF file of the given object type (2 a
// program, 3 a position-independent one).
std::string elfHeader(int objectType) {
    return bytes({0x7f, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, objectType, 0, 0x3e, 0, 1, 0, 0, 0});
}

// An empty zip archive: its end-of-directory record alone. OpenDocument and
// Office files are zip archives too.
const std::string kEmptyZip = "PK" + bytes({5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

// Every kind word of the table, and "file" and "folder", on a real file of each
// kind: a word passes exactly the files of its kind. A file may be of several
// kinds (a shell script is a program, source and text), but the words of one
// kind's description never give it another kind: a PDF is no image for the
// database's old name "image/pdf", a disk image ("raw CD image") and an AppImage
// are no images, an OpenDocument spreadsheet is no archive for being a zip, and
// JSON is no program for being filed under JavaScript.
TEST(UTICommandTest, EachKindWordPassesTheFilesOfItsKindAndNoOthers) {
    quorvel::testing::TemporaryDirectory folder;
    const auto& root = folder.path();
    quorvel::testing::writePngHeader(root / "photo.png", 4, 3, false);
    quorvel::testing::writeJpeg(root / "camera.jpg", 4, 3, "Maker", "Model");
    quorvel::testing::writePdf(root / "manual.pdf", {"Manual", "Writer", "", "", "A page"});
    folder.write("tone.wav", "RIFF" + bytes({36, 0, 0, 0}) + "WAVEfmt " + bytes({16, 0, 0, 0, 1, 0, 1, 0}));
    folder.write("clip.mp4", bytes({0, 0, 0, 24}) + "ftypmp42" + bytes({0, 0, 0, 0}) + "mp42isom");
    folder.write("notes.txt", "plain words\n");
    folder.write("page.html", "<!DOCTYPE html>\n<html><body><p>A page</p></body></html>\n");
    folder.write("bundle.zip", kEmptyZip);
    folder.write("editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n");
    folder.write("Viewer.AppImage", elfHeader(2) + "AI" + bytes({2}));
    folder.write("disc.iso", std::string(32769, '\0') + "CD001" + bytes({1}));
    folder.write("tool", elfHeader(3));
    folder.write("build.sh", "#!/bin/sh\necho hi\n");
    folder.write("main.cpp", "int main() { return 0; }\n");
    folder.write("tidy.py", "#!/usr/bin/env python3\nprint('hi')\n");
    folder.write("data.json", "{\"image\": \"photo.png\"}\n");
    folder.write("face.ttf", bytes({0, 1, 0, 0, 0, 10, 0, 128, 0, 3, 0, 32}));
    folder.write("slides.odp", kEmptyZip);
    folder.write("slides.pptx", kEmptyZip);
    folder.write("sheet.ods", kEmptyZip);
    folder.write("sheet.xlsx", kEmptyZip);
    folder.write("table.csv", "name,size\nimage,3\n");
    folder.write("letter.odt", kEmptyZip);
    folder.write("scene.res", "RSRC" + bytes({0, 0, 0, 0}));
    folder.makeFolder("images");
    std::filesystem::create_symlink(root / "notes.txt", root / "shortcut");

    struct Case {
        const char* name;
        std::set<std::string> kinds;  // besides "public.data" and "file" for every regular file
    };
    const Case cases[] = {
        {"photo.png", {"image"}},
        {"camera.jpg", {"image"}},
        {"manual.pdf", {"pdf"}},
        {"tone.wav", {"audio", "music"}},
        {"clip.mp4", {"video"}},
        {"notes.txt", {"text"}},
        {"page.html", {"text"}},
        {"bundle.zip", {"archive"}},
        {"editor.desktop", {"app", "text"}},
        {"Viewer.AppImage", {"app", "executable"}},
        {"disc.iso", {"diskimage"}},
        {"tool", {"executable"}},
        {"build.sh", {"executable", "source", "text"}},
        {"main.cpp", {"source", "text"}},
        {"tidy.py", {"executable", "source", "text"}},
        {"data.json", {"text"}},
        {"face.ttf", {"font"}},
        {"slides.odp", {"presentation"}},
        {"slides.pptx", {"presentation"}},
        {"sheet.ods", {"spreadsheet"}},
        {"sheet.xlsx", {"spreadsheet"}},
        {"table.csv", {"spreadsheet", "text"}},
        // Whole words only: "…opendocument.text" is no text file, a "resource"
        // no source code.
        {"letter.odt", {}},
        {"scene.res", {}},
    };
    std::vector<std::string> words = UTICommand::sortedKindWords();
    words.insert(words.end(), {"file", "folder"});
    auto check = [&](const std::string& name, const std::set<std::string>& kinds) {
        const auto item = testing::resultFor(root / name);
        for (const auto& word : words) {
            UTICommand command(word);
            const auto expected = kinds.contains(word) ? CommandApplyResult::accept : CommandApplyResult::exclude;
            EXPECT_EQ(testing::apply(command, item), expected) << "is " << word << " on " << name;
        }
    };
    for (const auto& c : cases) {
        auto kinds = c.kinds;
        kinds.insert({"public.data", "file"});
        check(c.name, kinds);
    }
    check("images", {"folder"});
    // A link is a file of its own, and what its target's content tells.
    check("shortcut", {"alias", "file", "text"});
}

TEST(UTICommandTest, WordsOutsideTheTableAreLookedForInTheTypeInformation) {
    quorvel::testing::TemporaryDirectory folder;
    quorvel::testing::writePngHeader(folder.path() / "photo.png", 4, 3, true);
    quorvel::testing::writePdf(folder.path() / "manual.pdf", {"Manual", "Writer", "", "", "A page"});
    const auto png = testing::resultFor(folder.path() / "photo.png");
    const auto pdf = testing::resultFor(folder.path() / "manual.pdf");
    const auto text = testing::resultFor(folder.write("notes.txt", "plain words\n"));
    const auto script = testing::resultFor(folder.write("tidy.py", "print('hi')\n"));
    struct Case {
        const char* word;
        const SearchResult& item;
        CommandApplyResult verdict;
    };
    const Case cases[] = {
        {"png", png, CommandApplyResult::accept},
        {"png", text, CommandApplyResult::exclude},
        {"x-pdf", pdf, CommandApplyResult::accept},  // an old name of the type, of its own media type
        {"document", pdf, CommandApplyResult::accept},
        {"document", png, CommandApplyResult::exclude},
        {"docu", pdf, CommandApplyResult::exclude},  // a piece of a word is no word
        {"python", script, CommandApplyResult::accept},
        {"text/x-python", script, CommandApplyResult::accept},
        {"application/pdf", pdf, CommandApplyResult::accept},
        {"application/pdf", png, CommandApplyResult::exclude},
        {"text/plain", script, CommandApplyResult::accept},  // a type its type descends from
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
    for (const auto& [word, row] : table) {
        for (const auto& [other, otherRow] : table) {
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
