#pragma once
// The image classification command: ": image includes cat,dog" keeps the found
// items whose picture shows a cat or a dog, ": image is cat,dog" those showing
// both; "image excludes cat" (the row's "exclude from results") leaves out the
// pictures showing a cat, "image excludes all cat,dog" those showing both.
// Labels come from the installed ImageClassifier; no model ships with Quorvel,
// and without an installed classifier the command is unavailable (a query
// holding it is reported, not searched).
//
// The terms are the comma-separated pieces of the search string, trimmed,
// lower-cased, without empty pieces and duplicates; a label identifier matches
// a term when, with underscores as blanks, it equals the term. A search string
// without any term makes no command.
//
// Filter queues work on their own copies; the editor row changes the original
// on the main thread.

#include "Corvix/Language/Command.h"
#include "Corvix/commands/ObservableCommand.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvix {

class ImageVisionCommand final : public Command, public ObservableCommand {
public:
    static constexpr std::string_view kRowPickerTitle = "Image";
    static constexpr std::string_view kIncludesChoice = "includes";
    static constexpr std::string_view kIsChoice = "is";
    static constexpr std::string_view kTermsTitle = "Search terms (comma-separated)";
    static constexpr std::string_view kIncludeChoice = "include in results";
    static constexpr std::string_view kExcludeChoice = "exclude from results";

    ImageVisionCommand(bool allItems, std::string searchString, bool notTag);

    // Every term must be a label (else one suffices).
    bool allItems() const { return allItems_.get(); }
    void setAllItems(bool allItems) { update(allItems_, allItems); }
    Published<bool>& allItemsPublisher() { return allItems_; }
    const std::string& searchString() const { return searchString_.get(); }
    void setSearchString(std::string text) { update(searchString_, std::move(text)); }
    Published<std::string>& searchStringPublisher() { return searchString_; }
    // The verdict is inverted: pictures showing the terms are left out.
    bool notTag() const { return notTag_.get(); }
    void setNotTag(bool notTag) { update(notTag_, notTag); }
    Published<bool>& notTagPublisher() { return notTag_; }

    // The distinct terms of a search string, in order of first appearance.
    static std::vector<std::string> terms(std::string_view searchString);
    // The labels of the file's picture through the installed classifier; empty
    // without one, or when the file is no readable picture (logged).
    static std::map<std::string, float> searchWordsForFile(const std::filesystem::path& file);
    // Whether labels pass the terms: one (or, with allItems, every) term is a label.
    static bool labelsMatch(const std::map<std::string, float>& labels, const std::vector<std::string>& terms,
                            bool allItems);

    // "image includes" or "image is" (notTag: "image excludes", "image excludes
    // all"), then the search string in quotes.
    std::string commandToString() const override;
    std::string commandExample() const override;
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    bool commandSupportsBooleanCombination() const override { return true; }
    // Without an installed classifier no picture can be judged.
    std::optional<std::string> commandUnavailableReason() const override;
    // Another image command of the same allItems.
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override {
        return std::make_shared<ImageVisionCommand>(allItems(), searchString(), notTag());
    }
    std::optional<AvailableHelpFileNames> helpFileName() const override {
        return AvailableHelpFileNames::ImageRecognition;
    }
    std::string debugDescription() const override { return "ImageVisionCommand " + commandToString(); }

private:
    Published<bool> allItems_;
    Published<std::string> searchString_;
    Published<bool> notTag_;
};

class ImageVisionFactory final : public CommandFactory {
public:
    // ImageVision, ImageVisionAllItems.
    const std::vector<std::string>& commandNames() const override;
    // args[0] the terms token; the flag not=1 makes notTag. None without a
    // token or without any term.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;
};

}  // namespace corvix
