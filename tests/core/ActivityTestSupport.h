#pragma once
// A fixture for tests of activity records: a manual clock, the main queue pumped by
// hand, a count of status notifications, and every record made through it removed
// again afterwards (the registry lives for the whole process).

#include "Corvix/core/ActivityController.h"
#include "Corvix/core/ActivityItem.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <memory>
#include <vector>

class ActivityFixture : public ::testing::Test {
protected:
    ActivityFixture()
        : statusChanges_(platform::NotificationCenter::defaultCenter(),
                         platform::NotificationCenter::defaultCenter().addObserver(
                             corvix::ActivityController::StatusChangedNotification, nullptr, nullptr,
                             [this](const platform::Notification&) { ++statusChangedCount; })) {}

    void TearDown() override {
        for (const auto& item : made_) item->remove();
        advance(3);  // lets every delayed refresh and automatic opening run out
        statusChanges_.reset();
    }

    std::shared_ptr<corvix::ActivityItem> make(
        std::string title = "Task", bool autoShow = false, std::optional<platform::UUID> parent = std::nullopt,
        const std::shared_ptr<corvix::ActivityItemCancelProtocol>& cancel = nullptr,
        std::string activeVerb = "Caching", corvix::ActivityItem::Image image = corvix::ActivityItem::Image::cache) {
        auto item =
            corvix::ActivityItem::make(parent, std::move(title), "Cached", std::move(activeVerb), image, autoShow, cancel);
        made_.push_back(item);
        return item;
    }

    virtual void pump() { platform::MainRunLoop::shared().runPending(); }
    void advance(double seconds) {
        clock.advance(platform::Seconds(seconds));
        pump();
    }

    static std::vector<std::string> titles() {
        std::vector<std::string> result;
        for (const auto& item : corvix::ActivityController::shared().activityItems()) {
            result.push_back(item->displayTitle());
        }
        return result;
    }

    platform::ScopedManualClock clock;
    int statusChangedCount = 0;

private:
    platform::ObserverRegistration statusChanges_;
    std::vector<std::shared_ptr<corvix::ActivityItem>> made_;
};

// A task's stop flag, as the search manager and the content index raise theirs.
class StopFlag final : public corvix::ActivityItemCancelProtocol {
public:
    void cancel(corvix::ActivityItem&) override { ++cancels; }
    int cancels = 0;
};

// ICU's default locale for one test.
class ScopedICULocale {
public:
    explicit ScopedICULocale(const char* name) : saved_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedICULocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }

private:
    icu::Locale saved_;
};
