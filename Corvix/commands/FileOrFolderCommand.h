#pragma once
// The file-or-folder command: "is file" keeps the found items that are not
// folders, "is folder" the folders. Application bundles (folders whose path
// ends in ".app") count as neither. The command itself is private to its
// source file; the program builds it through this factory and reaches it
// through the Command interface.

#include "Corvix/Language/Command.h"

#include <string>
#include <vector>

namespace corvix {

class FileOrFolderCommandFactry final : public CommandFactory {
public:
    // isFile, isFolder.
    const std::vector<std::string>& commandNames() const override;
    // The command of the name; none for any other name (compared with its case).
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;
};

}  // namespace corvix
