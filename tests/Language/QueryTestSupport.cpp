/*
 * Supplies a miniature query language for the parser tests. Templates map phrases to command names
 * and flags, ProbeFactory turns a recognised phrase into a ProbeCommand, and the flags decide what
 * that command reports. ProbeLanguage owns the language and the class tests; the settings it hands
 * out only point to them, so they must not be used after it is gone.
 */
#include "tests/Language/QueryTestSupport.h"

#include <any>

namespace corvix::testing {

namespace {

// Each line holds a phrase, a command name and, after the slash, its flags. A word with a tilde is
// an argument slot: "after 2023" fits the second line and creates the command after with leaf and
// modified set. Each command name must also be listed in the factory's names_.
constexpr const char* kTemplates = R"(tag ~string tag/leaf=1
after ~integer after/leaf=1,modified=1
size ~integer size
mail ~string mail/stops=1,source=1,leaf=1
source ~string source/source=1
extra ~string extra/extra=1,leaf=1
remembered ~string remembered/nocheck=1
case sensitive caseSensitive/filter=1,class=caseSensitive
whole words wholeWords/filter=1,class=wholeWords
exact exact/filter=1,class=exactName
show invisible showInvisible/filter=1,class=showInvisibleItems
ext ~string ext/class=extension
content ~string content/class=contentSearch
inside ~string inside/class=inside
)";

class ProbeFactory : public CommandFactory {
public:
    const std::vector<std::string>& commandNames() const override { return names_; }
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override {
        // Strings arrive as a SentenceComponent and integers as std::int64_t. The pointer form of
        // any_cast yields null on the wrong type instead of throwing, so other arguments leave the
        // text empty. The original case is kept, which a folder path needs.
        std::string argument;
        if (!args.empty()) {
            if (const auto* token = std::any_cast<SentenceComponent>(&args[0])) argument = token->textOriginalCase;
            if (const auto* number = std::any_cast<std::int64_t>(&args[0])) argument = std::to_string(*number);
        }
        return std::make_shared<ProbeCommand>(commandName, argument, flags);
    }

private:
    std::vector<std::string> names_{"tag",           "after",        "size", "mail",   "source",
                                    "extra",         "remembered",   "caseSensitive", "wholeWords", "exact",
                                    "showInvisible", "ext",          "content",       "inside"};
};

bool probeHasClass(const Command& command, const char* name) {
    // The minus-word and wildcard commands are not probes, so the cast gives null and they belong
    // to no class here.
    const auto* probe = dynamic_cast<const ProbeCommand*>(&command);
    if (!probe) return false;
    const auto found = probe->flags.find("class");
    return found != probe->flags.end() && found->second == name;
}

}  // namespace

ProbeCommand::ProbeCommand(std::string nameIn, std::string argumentIn, CommandFlags flagsIn)
    : name(std::move(nameIn)), argument(std::move(argumentIn)), flags(std::move(flagsIn)) {}

std::vector<std::string> ProbeCommand::commandImpExtraSearchStrings() const {
    return has("extra") ? std::vector<std::string>{argument} : std::vector<std::string>{};
}

std::vector<std::string> ProbeCommand::commandExtraHighlightStrings() const {
    return has("extra") ? std::vector<std::string>{"hl-" + argument} : std::vector<std::string>{};
}

void ProbeCommand::commandImpQuerySearchArguments(QuerySearchArguments& arguments) const {
    if (has("modified")) {
        // The range starts at 0 and ends at the argument, so "after 9" gives the upper bound
        // Date(9). The conversion needs digits, which the ~integer slot supplies.
        arguments.modificationDate = HalfOpenRange<platform::Date>{platform::Date(0), platform::Date(std::stod(argument))};
    }
    if (has("nocheck")) arguments.checkPathForResults = false;
}

std::vector<std::shared_ptr<SearchDataSource>> ProbeCommand::suppliedDataSources() const {
    if (!has("source")) return {};
    // The parsed query only counts and concatenates the sources, never uses
    // them, so a stand-in pointer that owns a placeholder does here.
    static const auto owner = std::make_shared<int>(0);
    // The aliasing constructor shares ownership of the int and merely stores the cast pointer, so
    // releasing it never runs a SearchDataSource destructor.
    return {std::shared_ptr<SearchDataSource>(owner, reinterpret_cast<SearchDataSource*>(owner.get()))};
}

// Arguments are ignored: tag red and tag blue can replace each other, tag and size cannot.
bool ProbeCommand::isReplaceableWith(const Command& other) const {
    const auto* probe = dynamic_cast<const ProbeCommand*>(&other);
    return probe && probe->name == name;
}

ProbeLanguage::ProbeLanguage() : templates_(LanguageParseCache::fromText(kTemplates)) {
    language_ = std::make_unique<LanguageParse>(templates_, FactoryList{std::make_shared<ProbeFactory>()});
    auto row = [&](CommandClass commandClass, const char* name) {
        // The lambda copies only the pointer, which stays valid because the names passed below are
        // string literals.
        classes_.tests[static_cast<std::size_t>(commandClass)] = [name](const Command& command) {
            return probeHasClass(command, name);
        };
    };
    row(CommandClass::caseSensitive, "caseSensitive");
    row(CommandClass::wholeWords, "wholeWords");
    row(CommandClass::exactName, "exactName");
    row(CommandClass::extension, "extension");
    row(CommandClass::contentSearch, "contentSearch");
    row(CommandClass::inside, "inside");
    row(CommandClass::showInvisibleItems, "showInvisibleItems");
    classes_.insideScopePath = [](const Command& command) -> std::optional<std::string> {
        // The reference cast throws std::bad_cast for a command that is not a probe, so this may
        // be called only for commands of the inside class.
        return dynamic_cast<const ProbeCommand&>(command).argument;
    };
}

QueryContainer::Settings ProbeLanguage::settings() const {
    QueryContainer::Settings settings;
    settings.language = language_.get();
    settings.commandClasses = &classes_;
    return settings;
}

QueryContainer ProbeLanguage::parse(const std::string& text, std::optional<SearchLocation> location, bool soundex) const {
    return QueryContainer(text, std::move(location), soundex, settings());
}

std::vector<std::string> commandTexts(const std::vector<std::shared_ptr<Command>>& commands) {
    std::vector<std::string> result;
    for (const auto& command : commands) {
        std::string text = command->commandToString();
        // A command with no text is listed by its debug description, so the result has one entry
        // for each command.
        result.push_back(text.empty() ? command->debugDescription() : text);
    }
    return result;
}

SearchLocation folderLocation(const std::vector<std::string>& folders) {
    std::vector<SearchTarget> targets;
    for (const auto& folder : folders) targets.push_back(SearchTarget::url(platform::URL::fileURL(folder, true)));
    return SearchLocation(std::move(targets));
}

}  // namespace corvix::testing
