#pragma once
// The size command: keeps the found items smaller than, larger than, about or
// exactly a size ("larger than 10mb", "size 2gb", "== 500b"). Units are decimal
// (1 kb is 1000 bytes) up to the yottabyte; folders never pass. The command
// also narrows the engines' size pre-filter.

#include "Corvix/Language/Command.h"
#include "Corvix/Language/SentenceTemplate.h"
#include "Corvix/commands/ObservableCommand.h"
#include "Corvix/core/PreferenceKeys.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

enum class SizeCommandType { smallerThan, greaterThan, equalTo, exactlyEqualTo };

// The unit a word names, without regard to case: "b", "bytes"; "k", "kb",
// "kilobytes", "kilobyte"; and so on to "yb", "yottabytes". None for any other
// word ("byte" included).
std::optional<SizeUnits> sizeUnitsFromString(std::string_view text);
// The unit's short name of canonical text: "b", "kb", "mb" ... "yb".
std::string_view toString(SizeUnits units);

// A size as the "~file size" variable reads it: the number as written and its unit.
struct FileSizeArgs {
    double value = 0;
    SizeUnits units = SizeUnits::bytes;
    bool operator==(const FileSizeArgs&) const = default;
};

class SizeCommand final : public Command, public ObservableCommand {
public:
    // The tolerance of `equalTo`, as a fraction of one unit.
    static constexpr double unitCompareRange = 0.25;

    SizeCommand(SizeCommandType command, SizeUnits units, double value);

    SizeCommandType command() const { return command_.get(); }
    SizeUnits units() const { return units_.get(); }
    double value() const { return value_.get(); }
    void setCommand(SizeCommandType command) { update(command_, command); }
    void setUnits(SizeUnits units) { update(units_, units); }
    void setValue(double value) { update(value_, value); }

    // `value` given in this command's units, in bytes: truncated toward zero,
    // clamped to the signed 64-bit range (a value that is no number gives 0).
    std::int64_t toByteCount(double value) const;

    // "larger than 10mb", "smaller than 1.5gb", "size 3kb", "== 500b".
    std::string commandToString() const override;
    // "smaller than **100kb**".
    std::string commandExample() const override;
    // Folders are excluded; otherwise accept when the size compares as asked
    // (equalTo: within a quarter of one unit, at least one byte, either way).
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    // Narrows the size range left by earlier size commands (or sets it).
    void commandImpQuerySearchArguments(QuerySearchArguments& arguments) const override;
    bool commandSupportsBooleanCombination() const override { return true; }
    // Another size command of the same comparison.
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override;
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::FileSize; }
    std::string debugDescription() const override { return {}; }

    bool operator==(const SizeCommand& other) const {
        return command() == other.command() && units() == other.units() && value() == other.value();
    }

private:
    // The number as canonical text writes it: "10", "1.5".
    std::string valueString() const;
    // The tolerance of equalTo in bytes, at least 1.
    std::int64_t tolerance() const;

    Published<SizeCommandType> command_;
    Published<SizeUnits> units_;
    Published<double> value_;
};

class SizeCommandFactory final : public CommandFactory {
public:
    // filesBiggerThan, filesSmallerThan, filesEqualTo, filesExactlyEqualTo.
    const std::vector<std::string>& commandNames() const override;
    // A size command when the first argument is a FileSizeArgs and the name is
    // one of the four; otherwise none.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;

    // "~file size": a number and a unit word, as one token ("10mb", "1.5gb")
    // or two ("10 mb", "1,000 kb" in an English locale), or a number in words of
    // the user's locale and a unit ("ten mb", "two hundred kb"); the value is a
    // FileSizeArgs. The number is read whole, as decimalNumber reads it, and
    // the rest of its token must be a unit word: "1e5", "10m5b", "5mb7",
    // "0x10 mb" and, in an English locale, "1,5 mb" give none. So does a
    // number below zero.
    static std::optional<VariableParserResult> fileSize(TokenSpan words);
};

}  // namespace corvix
