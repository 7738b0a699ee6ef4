// Adding indexes: a folder or disk the user drops or picks becomes a new index
// that is built at once; an index file made elsewhere is checked, copied and
// adopted with its contents.

#include "Corvix/contentindex/ContentIndexErrors.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/contentindex/IndexPrompts.h"
#include "Corvix/core/DiskInfo.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"

#include <sys/stat.h>

#include <filesystem>

namespace corvix {
namespace {

// The alert's answer by button: the first two buttons give their values, anything else none.
std::optional<bool> answerOf(const IndexPrompts::Alert& alert, bool firstButtonValue) {
    const auto prompts = IndexPrompts::current();
    const auto pressed = prompts ? prompts->runAlert(alert) : std::nullopt;
    if (pressed == std::size_t{0}) return firstButtonValue;
    if (pressed == std::size_t{1}) return !firstButtonValue;
    return std::nullopt;
}

}  // namespace

std::optional<bool> ContentIndexManager::showAlertAskingCustomLocation() {
    return answerOf({"Where would you like to save the cache?",
                     "By default, the cache will be saved within your home folder. However, if you wish to share the "
                     "cache with other users, you may prefer to choose a location.",
                     {"Home Folder", "Choose Location...", "Cancel"}},
                    false);
}

std::optional<bool> ContentIndexManager::showAlertAskingWhetherToUpdateOrRecreate() {
    return answerOf({"Would you like to update the cache or rebuild it?",
                     "Updating the cache updates it to reflect any changed files, whereas rebuilding the cache deletes "
                     "and recreates it.",
                     {"Update", "Rebuild (Slower)", "Cancel"}},
                    true);
}

std::optional<platform::URL> ContentIndexManager::pickDBLocation(const platform::URL& localDBFileURL) {
    const auto prompts = IndexPrompts::current();
    if (!prompts) return std::nullopt;
    auto chosen = prompts->chooseSaveLocation({std::filesystem::path(localDBFileURL.path()).stem().string(), {"qvcache"}});
    // A copy kept elsewhere is meant to be shared and takes the permissions of
    // the folder chosen, so the user is told once what others can read in it.
    constexpr const char* kSharedCacheNoticeShownKey = "sharedCacheNoticeShown";
    if (chosen && !Preferences::defaults().boolForKey(kSharedCacheNoticeShownKey)) {
        Preferences::defaults().set(kSharedCacheNoticeShownKey, true);
        (void)prompts->runAlert({"Others may be able to read this cache.",
                                 "The cache holds the names of the files in the folder and the words of its documents. "
                                 "Anyone who can read the location you chose can read them too.",
                                 {"OK"}});
    }
    return chosen;
}

void ContentIndexManager::userDropped(const std::vector<platform::URL>& targets) {
    for (const auto& item : targets) {
        try {
            struct stat info {};
            if (::stat(item.path().c_str(), &info) != 0) continue;
            if (!S_ISDIR(info.st_mode)) {
                if (std::filesystem::path(item.path()).extension() == ".qvcache") shared().addExistingIndex(item);
                continue;
            }
            const platform::URL folder = platform::URL::fileURL(item.path(), true);
            const platform::URL local = newLocalIndex(folder, false);
            const auto custom = showAlertAskingCustomLocation();
            if (!custom) continue;
            std::optional<platform::URL> remote;
            if (*custom) {
                remote = pickDBLocation(local);
                if (!remote) continue;
            }
            const auto index = shared().newIndex(folder, local.path(), remote);
            // "Cache text contents of files" ticked: the new index keeps the words of documents too.
            if (Preferences::boolean(Preferences::Keys::fileContentCaching)) {
                index->changeMode(ContentIndexMode::textDocuments);
            }
            index->refresh(false);
        } catch (const std::exception& failure) {
            showErrorAlertUnlessCancelled(errorFromException(failure));
            return;
        }
    }
}

std::shared_ptr<ContentIndex> ContentIndexManager::openExistingIndexFile(const platform::URL& dbfile) {
    const std::filesystem::path local = newLocalIndex(dbfile, false).path();
    // The copy is checked as an index file before it becomes the local file: the
    // file comes from elsewhere, possibly from another user.
    ContentIndex::mirrorIfNeeded(platform::URL::fileURL(local.string(), false), dbfile, true);
    std::error_code error;
    if (!std::filesystem::exists(local, error)) {
        throw Error(ContentIndex::kErrorDomain, -1, "The cache file “" + dbfile.path() + "” could not be adopted.");
    }
    try {
        auto index = std::make_shared<ContentIndex>(local, std::nullopt, std::nullopt, dbfile, std::nullopt, std::nullopt);
        index->setUpdatesEvery(Preferences::CachingUpdatesTag::never);
        return index;
    } catch (...) {
        if (isOwnIndexFile(local)) std::filesystem::remove(local, error);
        throw;
    }
}

void ContentIndexManager::addExistingIndex(const platform::URL& dbfile) {
    // One queue per adopted file; it lets itself go on the main queue once its
    // operation is done.
    auto queue = std::make_shared<platform::OperationQueue>("ContentIndexManager.addExistingIndex");
    queue->addOperation([this, dbfile, queue]() mutable {
        std::shared_ptr<ContentIndex> index;
        try {
            index = openExistingIndexFile(dbfile);
        } catch (const std::exception& failure) {
            showErrorAlertUnlessCancelled(errorFromException(failure));
        }
        if (index) {
            platform::DispatchQueue::main().sync([&] {
                if (index->ensureTargetAccess()) {
                    std::error_code error;
                    if (isOwnIndexFile(index->localDBFile())) std::filesystem::remove(index->localDBFile(), error);
                    return;
                }
                add(index);
                save();
                DiskInfoManager::postRebuildLocationPopupNotification();
            });
        }
        platform::DispatchQueue::main().async([queue = std::move(queue)] {});
    });
}

}  // namespace corvix
