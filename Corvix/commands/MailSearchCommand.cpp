/*
 * Searches a folder of e-mail messages in two stages. MailSearchDataSource walks the mail folder
 * and hands over message files judged by name and location, without opening them;
 * MailSearchCommand then reads each candidate in commandImpApply and decides by its words and
 * headers. The supplier mark on the result ties the two together, as the command excludes results
 * of other engines before reading them. The no-access presenter is shared between threads, so it
 * is set and copied under one mutex and run on the main queue.
 */
#include "Corvix/commands/MailSearchCommand.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/Language/QueryWord.h"
#include "Corvix/Language/UnicodeText.h"
#include "Corvix/commands/FactoryArguments.h"
#include "Corvix/core/CommonExtensions.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "platform/foundation/AppDirectories.h"
#include "platform/foundation/DispatchQueue.h"

#include <filesystem>
#include <mutex>

namespace corvix {
namespace {

std::mutex& presenterMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const std::string&)>& presenter() {
    static std::function<void(const std::string&)> installed;
    return installed;
}

bool containsIgnoringCase(const std::string& text, const std::string& part) {
    // An empty part passes without a look at the text, which is how an unset to or from lets every
    // header through.
    return part.empty() || lowercased(text).find(lowercased(part)) != std::string::npos;
}

bool isHidden(const std::filesystem::path& path) { return path.filename().string().starts_with("."); }

// Maildir++ keeps each folder in a dot-folder (".Sent/cur"); those are mail,
// every other hidden entry is not.
bool isMaildirPlusPlusFolder(const std::filesystem::directory_entry& entry) {
    std::error_code error;
    return entry.is_directory(error) && std::filesystem::is_directory(entry.path() / "cur", error);
}

// Being listable is not enough: a folder that is empty, or holds just hidden entries without a
// "cur" inside, counts as unavailable too. A single ".Sent/cur" is enough to make it available.
bool mailFolderIsAvailable(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator listing(folder, error);
    if (error) return false;
    for (const auto& entry : listing) {
        if (!isHidden(entry.path()) || isMaildirPlusPlusFolder(entry)) return true;
    }
    return false;
}

void showNoMailAccessAlert(const std::string& folder) {
    platform::DispatchQueue::main().async([folder] {
        // Read when the task runs, not when it is queued, so an alert still waiting is dropped if
        // the user has meanwhile declined further ones.
        if (Preferences::defaults().boolForKey(MailSearchDataSource::kShownAdviceKey)) return;
        std::function<void(const std::string&)> show;
        {
            std::lock_guard lock(presenterMutex());
            // Copied out so that the call happens without the lock; a presenter that itself called
            // setNoMailAccessPresenter would otherwise deadlock on the non-recursive mutex.
            show = presenter();
        }
        if (show) show(folder);
    });
}

}  // namespace

MailSearchCommand::MailSearchCommand(std::string content, std::string to, std::string from)
    : content_(std::move(content)), to_(std::move(to)), from_(std::move(from)) {}

std::vector<std::string> MailSearchCommand::wordsToSearchFor() const {
    std::vector<std::string> words;
    std::string_view rest = content();
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        // For "tax, ,paid" the pieces are "tax", a blank and "paid", and the blank is dropped.
        // Without a comma, substr(0, npos) takes the whole rest.
        std::string word = trimmingWhitespaceAndNewlines(rest.substr(0, comma));
        if (!word.empty()) words.push_back(std::move(word));
        // Must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and the
        // loop would not end.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return words;
}

std::string MailSearchCommand::commandToString() const {
    std::string text = "mailsearch " + quotedQueryWord(content());
    if (!to().empty()) text += " to " + queryWord(to());
    if (!from().empty()) text += " from " + queryWord(from());
    return text;
}

std::string MailSearchCommand::commandExample() const { return "mailsearch \"**" + content() + "**\""; }

bool MailSearchCommand::messageMatches(const emlxParse& message) const {
    return message.search(wordsToSearchFor()) && containsIgnoringCase(message.header().to, to()) &&
           containsIgnoringCase(message.header().from, from());
}

CommandApplyResult MailSearchCommand::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                                      const QueryContainer& query) {
    (void)feedback;
    (void)query;
    if (result.searchResultSuppliedBy != SearchResultSupplier::MailSearchDataSource) return CommandApplyResult::exclude;
    const auto message = emlxParse::read(result.url, false);
    if (!message) return CommandApplyResult::exclude;
    return messageMatches(*message) ? CommandApplyResult::accept : CommandApplyResult::exclude;
}

std::vector<std::shared_ptr<SearchDataSource>> MailSearchCommand::suppliedDataSources() const {
    return {std::make_shared<MailSearchDataSource>()};
}

bool MailSearchCommand::isReplaceableWith(const Command& other) const {
    return dynamic_cast<const MailSearchCommand*>(&other) != nullptr;
}

const std::vector<std::string>& MailSearchCommandFactory::commandNames() const {
    static const std::vector<std::string> names = {"mailSearch"};
    return names;
}

std::shared_ptr<Command> MailSearchCommandFactory::create(const std::string& commandName,
                                                          const std::vector<std::any>& args,
                                                          const CommandFlags& flags) const {
    (void)commandName;
    const auto* words = argumentAt<SentenceComponent>(args);
    if (words == nullptr) return nullptr;
    auto textAt = [&](std::size_t index) {
        const auto* token = argumentAt<SentenceComponent>(args, index);
        return token ? token->textOriginalCase : std::string();
    };
    std::string to;
    std::string from;
    // The number of arguments must fit the flags: three with "to_from", or two with "to" or
    // "from". Other combinations drop the extra tokens and search by the words alone.
    if (args.size() == 3 && flags.contains("to_from")) {
        to = textAt(1);
        from = textAt(2);
    } else if (args.size() == 2) {
        if (flags.contains("to")) to = textAt(1);
        if (flags.contains("from")) from = textAt(1);
    }
    // Just the words are taken in lower case; the header parts keep their typing, since
    // containsIgnoringCase lowers both sides when comparing.
    return std::make_shared<MailSearchCommand>(words->textLowered, std::move(to), std::move(from));
}

std::string MailSearchDataSource::mailFolder() {
    std::string folder = Preferences::defaults().stringForKey(kMailFolderKey).value_or("");
    if (folder.empty()) folder = kDefaultMailFolder;
    // substr(1) drops just the tilde: with the home folder "/home/u", "~/Maildir" becomes
    // "/home/u/Maildir". A form such as "~other/mail" is not expanded.
    if (folder == "~" || folder.starts_with("~/")) folder = platform::xdg::homeDirectory().string() + folder.substr(1);
    return folder;
}

void MailSearchDataSource::setNoMailAccessPresenter(std::function<void(const std::string& folder)> show) {
    std::lock_guard lock(presenterMutex());
    presenter() = std::move(show);
}

bool MailSearchDataSource::isMessageFile(const std::string& path) {
    const std::string extension = pathExtension(path);
    if (extension == "emlx" || extension == "eml") return true;
    // Files in a maildir often have no mail extension, so the parent's name decides:
    // "Maildir/cur/17.host" passes, "Maildir/tmp/17.host" does not.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path().filename();
    return parent == "cur" || parent == "new";
}

void MailSearchDataSource::search(const QueryContainer& query, SearchDataSourceDelegate& handler) {
    const auto command = query.findCommand<MailSearchCommand>();
    // Content of just commas or blanks gives no words, so the walk does not start even when to or
    // from is set.
    if (!command || command->wordsToSearchFor().empty()) return;
    const std::filesystem::path folder = mailFolder();
    if (!mailFolderIsAvailable(folder)) {
        LogFunc(kCannotFindMailFolder);
        showNoMailAccessAlert(folder.string());
        return;
    }
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(
        folder, std::filesystem::directory_options::skip_permission_denied, error);
    if (error) return;
    const std::filesystem::recursive_directory_iterator end;
    for (; walk != end; walk.increment(error)) {
        if (error) {
            // An entry that cannot be read ends only its own folder's listing.
            error.clear();
            continue;
        }
        // Polled once per entry, since searchShouldStop does nothing in this engine; this answer
        // is what ends a running walk early.
        if (handler.shouldStop()) return;
        const auto& entry = *walk;
        const std::filesystem::path& path = entry.path();
        if (isHidden(path)) {
            // A hidden directory is entered just when it is a Maildir++ folder; the entry itself
            // is passed over in both cases, so hidden files are never offered.
            if (!isMaildirPlusPlusFolder(entry)) walk.disable_recursion_pending();
            continue;
        }
        if (path.filename() == "MailData") {
            walk.disable_recursion_pending();
            continue;
        }
        if (!entry.is_regular_file(error) || !isMessageFile(path.string())) continue;
        handler.supplyIncreaseNumberOfFilesContentSearched(1);
        SearchResult result = SearchResult::file(SearchResultSupplier::MailSearchDataSource, path.string(), false);
        result.diskKey.reset();
        result.ignoreSearchLocation = true;
        result.strikeThroughDisplayNameIfMissing = true;
        result.tryCollectSummaryLines = true;
        std::vector<SearchResult> batch;
        batch.push_back(std::move(result));
        handler.supplySearchResults(std::move(batch), *this);
    }
}

}  // namespace corvix
