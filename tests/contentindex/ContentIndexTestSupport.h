#pragma once
// A clean settings file and an empty support folder for each test of the index
// object and its list, with the error alerts and the questions to the user caught.

#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/contentindex/IndexPrompts.h"
#include "Corvix/core/ActivityController.h"
#include "Corvix/core/AppFolders.h"
#include "Corvix/core/GuruMeditation.h"
#include "Corvix/core/PreferenceKeys.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace corvix {

// Reaches the private state of an index.
struct ContentIndexTesting {
    static void setState(ContentIndex& index, ContentIndexLMDBState state) { index.setState(state); }
    static std::mutex& fileLock(ContentIndex& index) { return index.fileLock_; }
    static std::shared_ptr<SimpleLMDB> store(ContentIndex& index) { return index.store(); }
};

// Answers the index's questions as a test says, and remembers them.
class ScriptedPrompts : public IndexPrompts {
public:
    std::optional<std::size_t> runAlert(const Alert& alert) override {
        alerts.push_back(alert);
        return alertAnswer;
    }
    std::optional<platform::URL> chooseFolder(const FolderChoice& choice) override {
        folderChoices.push_back(choice);
        return folderAnswer;
    }
    std::optional<platform::URL> chooseSaveLocation(const SaveChoice& choice) override {
        saveChoices.push_back(choice);
        return saveAnswer;
    }

    std::optional<std::size_t> alertAnswer;
    std::optional<platform::URL> folderAnswer;
    std::optional<platform::URL> saveAnswer;
    std::vector<Alert> alerts;
    std::vector<FolderChoice> folderChoices;
    std::vector<SaveChoice> saveChoices;
};

class ContentIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Written first: a write still owed would bring the old file back.
        platform::UserDefaults::standard().synchronize();
        std::filesystem::remove(platform::UserDefaults::standard().file());
        platform::UserDefaults::resetStandard();
        Preferences::startup();
        std::filesystem::remove_all(FileManager::applicationSupportDirectory().path());
        support = FileManager::applicationSupportDirectory().path();
        GuruMeditation::setAlertPresenter([this](const Error& error, const std::string&, int) {
            std::lock_guard hold(alertsLock_);
            shownErrors_.push_back(error);
        });
        prompts = std::make_shared<ScriptedPrompts>();
        IndexPrompts::install(prompts);
    }
    void TearDown() override {
        pumpMainQueue();
        IndexPrompts::install(nullptr);
        GuruMeditation::setAlertPresenter(nullptr);
    }

    static void pumpMainQueue() { platform::MainRunLoop::shared().runPending(); }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

    // The error alerts shown so far (after running what the main queue holds).
    std::vector<Error> shownErrors() {
        pumpMainQueue();
        std::lock_guard hold(alertsLock_);
        return shownErrors_;
    }

    // The activities with this title in the registry.
    static std::size_t activitiesTitled(const std::string& title) {
        pumpMainQueue();
        std::size_t count = 0;
        for (const auto& item : ActivityController::shared().activityItems()) count += item->displayTitle() == title;
        return count;
    }

    // A fresh index file holding only its document information, as a build left it.
    static void makeIndexFile(const std::filesystem::path& file, std::int64_t numberOfFSItems) {
        ContentIndex index(file, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        auto info = index.documentInfo();
        info.numberOfFSItems = numberOfFSItems;
        info.lastUpdated = platform::Date::now();
        index.setDocumentInfo(info);
        index.saveDocumentInfo();
    }

    static void setModificationDate(const std::filesystem::path& file, platform::Date date) {
        const double seconds = date.timeIntervalSince1970();
        const auto whole = static_cast<time_t>(seconds);
        const timespec times[2] = {{0, UTIME_OMIT}, {whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    }
    static platform::Date modificationDate(const std::filesystem::path& file) {
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0) return platform::Date::distantPast();
        return platform::Date::fromUnixTime(static_cast<double>(info.st_mtim.tv_sec) +
                                            static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
    }

    std::filesystem::path support;
    std::shared_ptr<ScriptedPrompts> prompts;

private:
    std::mutex alertsLock_;
    std::vector<Error> shownErrors_;
};

}  // namespace corvix
