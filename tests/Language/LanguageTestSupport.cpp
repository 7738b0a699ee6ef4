/*
 * Provides commands and a factory that only record what the recogniser hands them, so tests can
 * compare results as plain text. RecordingFactory::create passes name, arguments and flags on to a
 * RecordingCommand, whose commandToString renders them for canonicalTexts. An ICU default locale
 * is also set for the whole test program.
 */
#include "tests/Language/LanguageTestSupport.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <algorithm>

namespace corvix::testing {

namespace {

// Month names and spelled-out numbers follow the user's locale; the tests are
// written for English.
class EnglishLocale : public ::testing::Environment {
public:
    void SetUp() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so it is not deleted here.
const auto* const kEnglishLocale = ::testing::AddGlobalTestEnvironment(new EnglishLocale);

// any_cast needs the exact stored type: an std::int64_t prints as a number, but a plain int would
// end up as "?". The quotes and brackets keep a token or a token list distinct from a bare string.
std::string describe(const std::any& value) {
    if (const auto* integer = std::any_cast<std::int64_t>(&value)) return std::to_string(*integer);
    if (const auto* text = std::any_cast<std::string>(&value)) return *text;
    if (const auto* token = std::any_cast<SentenceComponent>(&value)) return "'" + token->textOriginalCase + "'";
    if (const auto* tokens = std::any_cast<SentenceComponents>(&value)) return "[" + toString(*tokens) + "]";
    return "?";
}

}  // namespace

std::vector<std::string> texts(const SentenceComponents& components) {
    std::vector<std::string> result;
    for (const auto& component : components) result.push_back(component.textOriginalCase);
    return result;
}

RecordingCommand::RecordingCommand(std::string nameIn, std::vector<std::any> argsIn, CommandFlags flagsIn)
    : name(std::move(nameIn)), args(std::move(argsIn)), flags(std::move(flagsIn)) {}

std::string RecordingCommand::commandToString() const {
    std::string text = name;
    for (const auto& value : args) text += " " + describe(value);
    return text;
}

// The name alone decides, so "one 5" and "one 6" can replace each other. Another kind of command
// fails the cast and gives false.
bool RecordingCommand::isReplaceableWith(const Command& other) const {
    const auto* recording = dynamic_cast<const RecordingCommand*>(&other);
    return recording && recording->name == name;
}

RecordingFactory::RecordingFactory(std::vector<std::string> names, std::vector<std::string> refused)
    : names_(std::move(names)), refused_(std::move(refused)) {}

std::shared_ptr<Command> RecordingFactory::create(const std::string& commandName, const std::vector<std::any>& args,
                                                  const CommandFlags& flags) const {
    // A name can be listed in names_ and refused too, which lets a test have a factory that claims
    // a command but does not build it.
    if (std::find(refused_.begin(), refused_.end(), commandName) != refused_.end()) return nullptr;
    return std::make_shared<RecordingCommand>(commandName, args, flags);
}

std::vector<std::string> canonicalTexts(const std::vector<std::shared_ptr<Command>>& commands) {
    std::vector<std::string> result;
    for (const auto& command : commands) result.push_back(command->commandToString());
    return result;
}

}  // namespace corvix::testing
