#pragma once
// Small helpers shared by the query-language tests.

#include "Corvix/Language/Command.h"
#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/SentenceComponent.h"

#include <any>
#include <memory>
#include <string>
#include <vector>

namespace corvix::testing {

// The texts as typed of a token list.
std::vector<std::string> texts(const SentenceComponents& components);

// A command that records what its factory was given; its canonical text is the
// command name followed by its arguments, so tests can read what was built.
class RecordingCommand : public Command {
public:
    RecordingCommand(std::string name, std::vector<std::any> args, CommandFlags flags);

    std::string name;
    std::vector<std::any> args;
    CommandFlags flags;

    std::string commandToString() const override;
    std::string commandExample() const override { return commandToString(); }
    CommandApplyResult commandImpApply(SearchResult&, SearchDataSourceDelegate*, const QueryContainer&) override {
        return CommandApplyResult::accept;
    }
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override { return std::make_shared<RecordingCommand>(*this); }
    std::optional<AvailableHelpFileNames> helpFileName() const override { return std::nullopt; }
    std::string debugDescription() const override { return commandToString(); }
};

// A factory for the given command names that builds RecordingCommands; a name
// listed in `refused` gives no command.
class RecordingFactory : public CommandFactory {
public:
    explicit RecordingFactory(std::vector<std::string> names, std::vector<std::string> refused = {});
    const std::vector<std::string>& commandNames() const override { return names_; }
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;

private:
    std::vector<std::string> names_;
    std::vector<std::string> refused_;
};

// The canonical texts of built commands, in order.
std::vector<std::string> canonicalTexts(const std::vector<std::shared_ptr<Command>>& commands);

}  // namespace corvix::testing
