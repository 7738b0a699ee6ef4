#pragma once
// The name-length and path-length commands: "max name length 20" keeps the
// found items whose name has at most 20 characters, "min path length 10" those
// whose whole path has at least 10. Both limits include the count itself.
// Characters are extended grapheme clusters (what a reader sees as one letter).
//
// The two families share one design and differ only in what they measure,
// their words and the editor's upper bound; each is its own class.

#include "Corvix/Language/Command.h"
#include "Corvix/commands/ObservableCommand.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

struct NameLengthTraits {
    static constexpr std::string_view kMiddle = " name length ";
    static constexpr std::string_view kMaxName = "nameMaxLength";
    static constexpr std::string_view kMinName = "nameMinLength";
    static constexpr std::string_view kPickerTitle = "Name length is a";
    static constexpr std::int64_t kEditorMaximum = 1000;
    // The last component of the path ("/" for the root).
    static std::string measuredText(const std::string& path);
};

struct PathLengthTraits {
    static constexpr std::string_view kMiddle = " path length ";
    static constexpr std::string_view kMaxName = "pathMaxLength";
    static constexpr std::string_view kMinName = "pathMinLength";
    static constexpr std::string_view kPickerTitle = "Path length is a";
    static constexpr std::int64_t kEditorMaximum = 1024;
    static std::string measuredText(const std::string& path) { return path; }
};

template <class Traits>
class LengthCommand final : public Command, public ObservableCommand {
public:
    enum class Choice { max, min };

    LengthCommand(std::int64_t count, Choice choice);

    std::int64_t count() const { return count_.get(); }
    Choice choice() const { return choice_.get(); }
    void setCount(std::int64_t count) { update(count_, count); }
    void setChoice(Choice choice) { update(choice_, choice); }

    // "max name length 20", "min path length 10".
    std::string commandToString() const override;
    // "max name length **20**".
    std::string commandExample() const override;
    // max: accept at most `count` characters; min: accept at least `count`.
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    bool commandSupportsBooleanCombination() const override { return true; }
    // A command of the same family and choice, whatever its count.
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override;
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::NamePathLength; }
    std::string debugDescription() const override { return {}; }

    bool operator==(const LengthCommand& other) const { return count() == other.count() && choice() == other.choice(); }

private:
    Published<std::int64_t> count_;
    Published<Choice> choice_;
};

template <class Traits>
class LengthCommandFactory final : public CommandFactory {
public:
    // The family's max and min names.
    const std::vector<std::string>& commandNames() const override;
    // A command of the first argument (a whole number) and the named choice;
    // none for another name or argument.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;
};

using NameLengthCommand = LengthCommand<NameLengthTraits>;
using PathLengthCommand = LengthCommand<PathLengthTraits>;
using NameLengthCommandFactory = LengthCommandFactory<NameLengthTraits>;
using PathLengthCommandFactory = LengthCommandFactory<PathLengthTraits>;

extern template class LengthCommand<NameLengthTraits>;
extern template class LengthCommand<PathLengthTraits>;
extern template class LengthCommandFactory<NameLengthTraits>;
extern template class LengthCommandFactory<PathLengthTraits>;

}  // namespace corvix
