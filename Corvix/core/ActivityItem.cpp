/*
 * Carries the state of one activity and turns it into the texts shown for it. Progress exists
 * twice: setters change the working copy, and committing publishes it as the displayed copy at
 * most once per 0.2 seconds, with a delayed commit catching the last change. Saving commits and
 * then hands the record to ActivityController, which lists it or refreshes the views. The subtitle
 * and count texts are built from the working copy, so they can be ahead of the displayed one.
 */
#include "Corvix/core/ActivityItem.h"

#include "Corvix/core/ActivityController.h"
#include "Corvix/core/GCDAdditions.h"
#include "platform/foundation/DispatchQueue.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

namespace corvix {
namespace {
constexpr double kProgressCommitInterval = 0.2;

// One formatter for every record, remade only when the default locale changes.
class CountFormatter {
public:
    std::optional<std::string> format(std::int64_t count) {
        // The formatter and its locale name are shared by all records, so the lock covers both the
        // remaking and the use.
        std::lock_guard lock(mutex_);
        const icu::Locale& locale = icu::Locale::getDefault();
        if (!formatter_ || localeName_ != locale.getName()) {
            localeName_ = locale.getName();
            formatter_ = icu::number::NumberFormatter::withLocale(locale).precision(
                icu::number::Precision::integer());
        }
        UErrorCode status = U_ZERO_ERROR;
        auto text = formatter_->formatInt(count, status).toString(status);
        // None makes formattedCount() fall back to plain digits.
        if (U_FAILURE(status) || text.isEmpty()) return std::nullopt;
        std::string utf8;
        text.toUTF8String(utf8);
        return utf8;
    }

private:
    std::mutex mutex_;
    std::string localeName_;
    std::optional<icu::number::LocalizedNumberFormatter> formatter_;
};

CountFormatter& countFormatter() {
    static CountFormatter formatter;
    return formatter;
}
}  // namespace

std::string_view ActivityItem::imageName(Image image) {
    switch (image) {
        case Image::cache: return "externaldrive";
        case Image::search: return "magnifyingglass";
        case Image::document: return "document.on.document";
        case Image::trash: return "trash";
        case Image::clipboard: return "document.on.clipboard";
    }
    // Reached only by a value outside the enumerators.
    return "magnifyingglass";
}

std::shared_ptr<ActivityItem> ActivityItem::make(std::optional<platform::UUID> parent, std::string title,
                                                 std::string verb, std::string activeVerb, Image image,
                                                 bool autoShowWindow,
                                                 const std::shared_ptr<ActivityItemCancelProtocol>& cancel) {
    auto item = std::make_shared<ActivityItem>(PassKey{}, std::move(parent), std::move(verb), std::move(activeVerb),
                                               image, autoShowWindow);
    // Returns the record before it has its title and cancel target, which are set on the main
    // queue just ahead of the first save, so it is never listed without them. This cannot move
    // into the constructor: save() uses shared_from_this(), which needs an owning shared_ptr.
    platform::DispatchQueue::main().async([item, cancel, title = std::move(title)]() mutable {
        item->cancelTarget_ = cancel;
        item->setDisplayTitle(std::move(title));
        item->save();
    });
    return item;
}

ActivityItem::ActivityItem(PassKey, std::optional<platform::UUID> parent, std::string verb, std::string activeVerb,
                           Image image, bool autoShowWindow)
    : parent_(std::move(parent)),
      createdAt_(platform::Date::now()),
      image_(image),
      autoShowWindow_(autoShowWindow),
      verb_(std::move(verb)),
      activeVerb_(std::move(activeVerb)) {}

ActivityItem::~ActivityItem() {
    // The delayed commit holds only a weak reference and would do nothing any more; cancelling
    // spares the wake-up.
    if (pendingProgressFlush_) pendingProgressFlush_->cancel();
}

void ActivityItem::setCurrentItemPercentage(std::optional<float> percentage) {
    // NaN needs its own test because every comparison with it is false, so it would pass both
    // limits. NaN and -5 become 0, 130 becomes 100, and none stays none.
    if (percentage && (std::isnan(*percentage) || *percentage < 0)) percentage = 0.0f;
    if (percentage && *percentage > 100) percentage = 100.0f;
    working_.currentItemPercentage = percentage;
}

void ActivityItem::setCancelFunc(CancelFunc func) {
    // Unlike the percentage setter, this one saves by itself.
    cancelFunc_ = std::move(func);
    save();
}

std::optional<std::string> ActivityItem::currentItemSubtitle() const {
    if (!working_.currentItemTarget) return std::nullopt;
    auto name = working_.currentItemTarget->lastPathComponent();
    if (activeVerb_.empty()) return name;
    // With the active verb "Reading" and a target ending in a.txt this gives "Reading: a.txt";
    // without a verb, just the name.
    return activeVerb_ + ": " + name;
}

std::optional<std::string> ActivityItem::shortStatus() const {
    // A status note replaces the numbers altogether.
    if (statusNote()) return statusNote();
    if (!working_.completedUnitCount) return std::nullopt;
    auto text = formattedCount(*working_.completedUnitCount);
    // A percentage of 0 is left out. A count of 12 at 42.5 gives "12/42.5%", at 0 just "12".
    if (working_.currentItemPercentage && *working_.currentItemPercentage > 0) {
        text += "/" + formattedPercentage(*working_.currentItemPercentage) + "%";
    }
    return text;
}

std::string ActivityItem::rightText() const {
    if (!working_.completedUnitCount) return {};
    const auto completed = *working_.completedUnitCount;
    auto text = formattedCount(completed);
    // Excludes a total of 0, which would be divided by below.
    if (working_.totalUnitCount && *working_.totalUnitCount > 0) {
        const auto total = *working_.totalUnitCount;
        // Computed in double, as integer division would give 0 until the end. 50 of 200 gives "50
        // of 200. 25.0%"; a count that overtakes its total, such as 210 of 200, stays at 100.0%.
        const double overall = std::min(static_cast<double>(completed) / static_cast<double>(total) * 100.0, 100.0);
        text += " of " + formattedCount(total) + ". " + formattedPercentage(overall) + "%";
    }
    return text;
}

void ActivityItem::save() {
    // Committed first, so a change that is due is already displayed when the registry refreshes
    // the views.
    commitProgress();
    ActivityController::shared().save(shared_from_this());
}

void ActivityItem::remove() { ActivityController::shared().remove(shared_from_this()); }

void ActivityItem::cancel() {
    // Set before the handler runs, so the handler already sees the record as cancelled. The cancel
    // target takes precedence; the function is called only when there is none.
    setHasCanceled(true);
    if (auto target = cancelTarget()) {
        target->cancel(*this);
    } else if (cancelFunc_) {
        cancelFunc_(*this);
    }
    // Goes straight to the registry, without committing progress.
    ActivityController::shared().save(shared_from_this());
}

void ActivityItem::commitProgress() {
    if (displayed_.get() == working_) return;
    const auto now = platform::Clock::now();
    // Infinite when nothing was committed yet, so the first change is published at once.
    const double elapsed = lastProgressCommit_ ? platform::Seconds(now - *lastProgressCommit_).count() : HUGE_VAL;
    if (elapsed >= kProgressCommitInterval) {
        // This commit publishes the newest values, so the waiting one has nothing left to do.
        if (auto pending = std::exchange(pendingProgressFlush_, nullptr)) pending->cancel();
        displayed_.set(working_, objectWillChange_);
        lastProgressCommit_ = now;
        return;
    }
    if (pendingProgressFlush_) return;  // the waiting commit will publish the latest value
    // Waits only for the rest of the interval: 0.05 seconds after the last commit the delay is
    // 0.15. The weak reference keeps the timer from prolonging the record's life.
    pendingProgressFlush_ = GCDAdditions::perform(
        kProgressCommitInterval - elapsed, std::nullopt, [weakSelf = weak_from_this()] {
            auto self = weakSelf.lock();
            if (!self) return;
            self->pendingProgressFlush_.reset();
            // Compared again, because the values may have returned to the displayed ones during
            // the wait.
            if (self->displayed_.get() != self->working_) {
                self->displayed_.set(self->working_, self->objectWillChange_);
                self->lastProgressCommit_ = platform::Clock::now();
            }
        });
}

std::string ActivityItem::formattedCount(std::int64_t count) {
    if (auto text = countFormatter().format(count)) return *text;
    return std::to_string(count);
}

std::string ActivityItem::formattedPercentage(double percentage) {
    char buffer[64];
    // to_chars() ignores the locale, so the decimal separator is always a point, while
    // formattedCount() follows the locale.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, percentage, std::chars_format::fixed, 1);
    if (error != std::errc()) return "0.0";
    return std::string(buffer, end);
}

}  // namespace corvix
