#pragma once
// The mail search: ": mail invoice,paid" finds the mail messages in the mail
// folder (a setting) that hold every word, ": mail invoice to alice" narrows
// them to messages whose "To" header names alice (and "from" likewise). The
// command brings its own engine, which walks the mail folder and offers every
// message file (".emlx", ".eml", and the files of a maildir's "cur" and "new"
// folders) as a candidate; it stops the word-based engines, and its per-item
// test reads each candidate with emlxParse.
//
// A mail folder that cannot be listed is logged and, unless the user asked not
// to see it again, explained in an alert that the window installs
// (setNoMailAccessPresenter); without a presenter nothing is shown.
//
// Filter queues work on their own copies; the editor row changes the original
// on the main thread.

#include "Corvix/Language/Command.h"
#include "Corvix/commands/EmlxParse.h"
#include "Corvix/commands/ObservableCommand.h"
#include "Corvix/search/SearchDataSource.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvix {

class MailSearchCommand final : public Command, public ObservableCommand {
public:
    static constexpr std::string_view kRowLabel = "Mail message contains";
    static constexpr std::string_view kRowToLabel = "to";
    static constexpr std::string_view kRowFromLabel = "from";

    MailSearchCommand(std::string content, std::string to, std::string from);

    // The words, separated by commas, as the factory took them (lower case).
    const std::string& content() const { return content_.get(); }
    void setContent(std::string content) { update(content_, std::move(content)); }
    Published<std::string>& contentPublisher() { return content_; }
    // Part of a recipient's or sender's header a message must hold; empty: any.
    const std::string& to() const { return to_.get(); }
    void setTo(std::string to) { update(to_, std::move(to)); }
    Published<std::string>& toPublisher() { return to_; }
    const std::string& from() const { return from_.get(); }
    void setFrom(std::string from) { update(from_, std::move(from)); }
    Published<std::string>& fromPublisher() { return from_; }

    // content split at commas, empty pieces dropped, each piece trimmed of blanks.
    std::vector<std::string> wordsToSearchFor() const;

    // mailsearch "words", then to "…" and from "…" when set.
    std::string commandToString() const override;
    std::string commandExample() const override;
    // Only mail-engine items; accept when the message holds every word and its
    // To and From headers hold `to` and `from` (ignoring case).
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                       const QueryContainer& query) override;
    bool commandStopsWordBasedSearches() const override { return true; }
    // A new mail engine each time.
    std::vector<std::shared_ptr<SearchDataSource>> suppliedDataSources() const override;
    // Any other mail command.
    bool isReplaceableWith(const Command& other) const override;
    std::shared_ptr<Command> copy() const override {
        return std::make_shared<MailSearchCommand>(content(), to(), from());
    }
    std::optional<AvailableHelpFileNames> helpFileName() const override { return AvailableHelpFileNames::MailSearches; }
    std::string debugDescription() const override { return "MailSearchCommand " + commandToString(); }

    // Whether a read message passes the words and the header conditions.
    bool messageMatches(const emlxParse& message) const;

private:
    Published<std::string> content_;
    Published<std::string> to_;
    Published<std::string> from_;
};

class MailSearchCommandFactory final : public CommandFactory {
public:
    // mailSearch.
    const std::vector<std::string>& commandNames() const override;
    // args[0] the words token (lower-cased into content); with the flag "to" or
    // "from" a second token, with "to_from" a second and a third. None without
    // a first token.
    std::shared_ptr<Command> create(const std::string& commandName, const std::vector<std::any>& args,
                                    const CommandFlags& flags) const override;
};

class MailSearchDataSource final : public SearchDataSource {
public:
    // The user default naming the mail folder; "~/" at its start is the home folder.
    static constexpr const char* kMailFolderKey = "mailFolder";
    static constexpr const char* kDefaultMailFolder = "~/Maildir";
    // Set once the user asked not to see the advice again.
    static constexpr const char* kShownAdviceKey = "shownFullDiskAccessAdvice_1";
    static constexpr const char* kCannotFindMailFolder = "Cannot find mail folder!";

    // The mail folder the setting names, the tilde expanded.
    static std::string mailFolder();
    // The alert explaining an unreadable mail folder (main thread); null: none.
    // It reads and sets kShownAdviceKey itself.
    static void setNoMailAccessPresenter(std::function<void(const std::string& folder)> presenter);

    SearchResultSupplier type() const override { return SearchResultSupplier::MailSearchDataSource; }
    // Walks the mail folder, handing each message file over as it is found.
    void search(const QueryContainer& query, SearchDataSourceDelegate& handler) override;
    void searchShouldStop() override {}
    std::string debugDescription() const override { return "MailSearchDataSource"; }

    // Whether the path names a message file: ".emlx" or ".eml", or any file
    // directly inside a folder named "cur" or "new" (a maildir).
    static bool isMessageFile(const std::string& path);
};

}  // namespace corvix
