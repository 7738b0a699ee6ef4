#pragma once
// The file-or-folder command: "is file" keeps the found items that are not
// folders, "is folder" the folders. Application bundles (folders whose path
// ends in ".app") count as neither.

#include "Corvix/Language/Command.h"
#include "Corvix/commands/ObservableCommand.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

enum class FileOrFolderType { file, folder };

class FileOrFolderCommand final : public Command, public ObservableCommand {
public:
    explicit FileOrFolderCommand(FileOrFolderType type) : type_(type) {}

    FileOrFolderType type() const { return type_.get(); }
    void setType(FileOrFolderType type) { update(type_, type); }

    std::string commandToString() const override { return type() == FileOrFolderType::file ? "is file" : "is folder"; }
    std::string commandExample() const override { return "is **folder**"; }

    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;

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

class FileOrFolderCommandFactry final : public CommandFactory {
public:
    // isFile, isFolder.
    const std::vector<std::string>& commandNames() const override;
    // The command of the name; none for any other name (compared with its case).
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;
};

}  // namespace corvix
