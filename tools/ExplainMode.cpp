/*
 * Turns a query text into one JSON line without running a search. runExplain builds a single
 * QueryContainer and reads all it prints from it, while two small helpers supply the class names
 * of the commands and the original spelling of tokens. The exit status is taken from the same list
 * of invalid words that is printed, so the two cannot disagree.
 */
#include "tools/ExplainMode.h"

#include "Corvix/Language/QueryContainer.h"
#include "tools/DriverOptions.h"

#include <cxxabi.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace quorvel::tools {

namespace {

// A command's class name without its namespace ("DateCommand").
std::string commandName(const corvix::Command& command) {
    const char* mangled = typeid(command).name();
    int status = 0;
    // __cxa_demangle returns malloc'd memory, hence std::free as the deleter. Should it fail, the
    // mangled name is used instead; otherwise a name such as corvix::DateCommand is cut after its
    // last "::" to DateCommand.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    if (const auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
    return name;
}

using Json = nlohmann::ordered_json;

Json tokenTexts(const corvix::SentenceComponents& tokens) {
    Json texts = Json::array();
    for (const auto& token : tokens) texts.push_back(token.textOriginalCase);
    return texts;
}

}  // namespace

int runExplain(const std::string& queryText, std::ostream& out) {
    const corvix::QueryContainer query(queryText);
    Json commands = Json::array();
    for (const auto& command : query.commandsFoundInQuery) {
        commands.push_back({{"command", commandName(*command)}, {"text", command->commandToString()}});
    }
    const Json explained = {
        {"query", query.baseString()},
        {"nameWords", query.searchWords},
        {"minusWords", tokenTexts(query.searchWordsWithMinus)},
        {"orGroups", query.orStringGroups},
        {"commands", commands},
        {"invalidWords", tokenTexts(query.invalidCommandAreaWords)},
        {"expression", query.booleanExpr.description()},
        {"wordBased", query.isWordBasedSearch()},
    };
    // Text that is not UTF-8 is written with replacement characters, never refused.
    out << explained.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    return query.invalidCommandAreaWords.empty() ? kExitSuccess : kExitUnrecognisedWords;
}

}  // namespace quorvel::tools
