#include "Corvix/commands/FileOrFolderCommand.h"

#include "Corvix/commands/ObservableCommand.h"
#include "Corvix/search/SearchResult.h"

namespace corvix {

namespace {

enum class FileOrFolderType { file, folder };

class FileOrFolderCommand final : public Command, public ObservableCommand {
public:
    explicit FileOrFolderCommand(FileOrFolderType type) : type_(type) {}

    FileOrFolderType type() const { return type_.get(); }
    void setType(FileOrFolderType type) { update(type_, type); }

    std::string commandToString() const override { return type() == FileOrFolderType::file ? "is file" : "is folder"; }
    std::string commandExample() const override { return "is **folder**"; }

    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override {
        (void)feedback;
        (void)query;
        if (result.isDirectory) {
            if (result.path().ends_with(".app")) return CommandApplyResult::exclude;  // a bundle is neither
            return type() == FileOrFolderType::folder ? CommandApplyResult::accept : CommandApplyResult::exclude;
        }
        return type() == FileOrFolderType::file ? CommandApplyResult::accept : CommandApplyResult::exclude;
    }

    bool commandSupportsBooleanCombination() const override { return true; }
    bool isReplaceableWith(const Command& other) const override {
        return dynamic_cast<const FileOrFolderCommand*>(&other) != nullptr;
    }
    std::shared_ptr<Command> copy() const override { return std::make_shared<FileOrFolderCommand>(type()); }
    std::optional<AvailableHelpFileNames> helpFileName() const override { return std::nullopt; }
    std::string debugDescription() const override { return {}; }

private:
    Published<FileOrFolderType> type_;
};

}  // namespace

const std::vector<std::string>& FileOrFolderCommandFactry::commandNames() const {
    static const std::vector<std::string> names = {"isFile", "isFolder"};
    return names;
}

std::shared_ptr<Command> FileOrFolderCommandFactry::create(const std::string& commandName, const std::vector<std::any>& args,
                                                           const CommandFlags& flags) const {
    (void)args;
    (void)flags;
    if (commandName == "isFile") return std::make_shared<FileOrFolderCommand>(FileOrFolderType::file);
    if (commandName == "isFolder") return std::make_shared<FileOrFolderCommand>(FileOrFolderType::folder);
    return nullptr;
}

}  // namespace corvix
