// The image classification command over real files, with a classifier of the
// tests' own: it reads a file's labels from the file itself ("labels:" then
// identifier=confidence pairs), and calls anything else no picture.

#include "Corvix/commands/ImageClassifier.h"
#include "Corvix/commands/ImageVisionCommand.h"
#include "tests/commands/CommandsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace corvix {
namespace {

using quorvel::testing::TemporaryDirectory;
using Strings = std::vector<std::string>;

// Reads invented labels out of small text files, so that the image command can be checked without
// a real model. The fixture installs this classifier before each test and takes it out afterwards;
// verdict() parses a command part and applies it to a file, whose labels then come from here. One
// test compares terms with labels, the other checks how terms are split and that a command's text
// parses back into an equal command.
class LabelFileClassifier final : public ImageClassifier {
public:
    // Words are split at whitespace, so "labels: cat=0.9 dog=0.6" gives two entries, and an
    // identifier of two words needs an underscore, as in golden_retriever. A file that opens with
    // another word, or cannot be read, gives an error and no labels.
    std::map<std::string, float> classify(const std::filesystem::path& file, std::string* error) const override {
        std::ifstream in(file);
        std::string word;
        if (!(in >> word) || word != "labels:") {
            // The caller may pass null when it does not want the reason.
            if (error) *error = "not a picture";
            return {};
        }
        std::map<std::string, float> labels;
        while (in >> word) {
            const auto equals = word.find('=');
            // Each word must carry a number after its equals sign; std::stof throws on a bare
            // "cat".
            labels[word.substr(0, equals)] = std::stof(word.substr(equals + 1));
        }
        return labels;
    }
    std::vector<std::string> supportedIdentifiers(std::string*) const override { return {"cat", "dog"}; }
};

class ImageVisionCommandTest : public ::testing::Test {
protected:
    void SetUp() override { installImageClassifier(std::make_shared<LabelFileClassifier>()); }
    // The installed classifier is shared beyond the fixture, so it is taken out again before other
    // tests run.
    void TearDown() override { installImageClassifier(nullptr); }

    // A part that yields no command is reported and answered with skip, which no row expects. The
    // table then goes on to its next row instead of dereferencing null. ASSERT_TRUE is no choice
    // here, because it cannot be used in a function that returns a value.
    CommandApplyResult verdict(const std::string& commandPart, const std::filesystem::path& file) {
        auto command = testing::onlyCommand<ImageVisionCommand>(commandPart);
        EXPECT_TRUE(command) << commandPart;
        if (!command) return CommandApplyResult::skip;
        return testing::apply(*command, testing::resultFor(file));
    }

    TemporaryDirectory folder_;
};

TEST_F(ImageVisionCommandTest, TermsAgainstTheLabelsOfRealFiles) {
    const auto cat = folder_.write("cat.jpg", "labels: cat=0.9 animal=0.8 mammal=0.7");
    // golden_retriever has the lowest confidence here, 0.5, and still counts as present. The row
    // that asks for "golden retriever" also shows that a blank in a term matches the underscore.
    const auto both = folder_.write("both.jpg", "labels: cat=0.9 dog=0.6 golden_retriever=0.5");
    const auto text = folder_.write("notes.txt", "cat dog");
    const auto accept = CommandApplyResult::accept;
    const auto exclude = CommandApplyResult::exclude;
    struct Case {
        std::string commandPart;
        std::filesystem::path file;
        CommandApplyResult expected;
    };
    // "includes" is content with one of the terms, "is" wants them all. "excludes all" rejects
    // only a file that has every term: cat.jpg lacks dog and passes, both.jpg has both and fails.
    // What is no picture has no labels, so it fails "includes" and passes "excludes".
    const std::vector<Case> cases = {
        {"image includes cat", cat, accept},
        {"image includes dog", cat, exclude},
        {"image includes \"dog, cat\"", cat, accept},  // a blank after the comma is no part of the term
        {"image is \"cat, dog\"", cat, exclude},
        {"image is \"cat, dog\"", both, accept},
        {"image is \"cat,cat\"", cat, accept},  // a term given twice is one term
        {"image includes \"golden retriever\"", both, accept},
        {"image includes CAT", cat, accept},
        {"image includes cat", text, exclude},  // no picture
        {"image includes cat", folder_.path(), exclude},
        {"image excludes cat", cat, exclude},
        {"image excludes cat", text, accept},
        {"image excludes all \"cat,dog\"", cat, accept},
        {"image excludes all \"cat,dog\"", both, exclude},
    };
    for (const auto& c : cases) EXPECT_EQ(verdict(c.commandPart, c.file), c.expected) << c.commandPart << " on " << c.file;

    // Without a classifier nothing passes: there is no model to ask.
    installImageClassifier(nullptr);
    EXPECT_FALSE(imageRecognitionAvailable());
    EXPECT_EQ(verdict("image includes cat", cat), exclude);
}

TEST_F(ImageVisionCommandTest, FactoryAndCanonicalTexts) {
    // Pieces are cut at commas, trimmed and put in lower case; empty ones and repeats are dropped.
    // Here "Cat", "dog", an empty piece, "cat" and a blank one leave two terms.
    EXPECT_EQ(ImageVisionCommand::terms(" Cat, dog ,,cat,  "), (Strings{"cat", "dog"}));
    EXPECT_TRUE(testing::commandsFor("image includes \",, ,\"").empty()) << "no term: no command";

    const auto any = testing::onlyCommand<ImageVisionCommand>("image includes \"cat,dog\"");
    ASSERT_TRUE(any);
    EXPECT_FALSE(any->allItems());
    EXPECT_FALSE(any->notTag());
    EXPECT_TRUE(any->commandSupportsBooleanCombination());
    // Together the four cover both values of the all-items flag (first argument) with both values
    // of the negation (last argument). The last one also carries quotes inside its term, which the
    // canonical text has to bring through the parser unharmed.
    const std::vector<std::shared_ptr<ImageVisionCommand>> commands = {
        any, std::make_shared<ImageVisionCommand>(true, "cat,dog", false),
        std::make_shared<ImageVisionCommand>(false, "golden retriever", true),
        std::make_shared<ImageVisionCommand>(true, "say \"cheese\"", true)};
    for (const auto& command : commands) {
        const auto again = testing::onlyCommand<ImageVisionCommand>(command->commandToString());
        ASSERT_TRUE(again) << command->commandToString();
        EXPECT_EQ(again->allItems(), command->allItems()) << command->commandToString();
        EXPECT_EQ(again->searchString(), command->searchString()) << command->commandToString();
        EXPECT_EQ(again->notTag(), command->notTag()) << command->commandToString();
        const auto copy = std::dynamic_pointer_cast<ImageVisionCommand>(command->copy());
        EXPECT_EQ(copy->notTag(), command->notTag());
    }
    EXPECT_EQ(commands[2]->commandToString(), "image excludes \"golden retriever\"");
    // The all-items flag decides: a command gives way to one with another term and negation, but
    // not to one that differs in that flag alone.
    EXPECT_TRUE(commands[0]->isReplaceableWith(*commands[2]));
    EXPECT_FALSE(commands[0]->isReplaceableWith(*commands[1]));
}

}  // namespace
}  // namespace corvix
