// Deleting result items: real files in a temporary folder, the real result
// model and list, the real activity registry; the confirmation and the failure
// alert answered by a timer as a user would.

#include "Corvix/core/ActivityController.h"
#include "Corvix/results/views/Deletor.h"
#include "platform/foundation/FileRemoval.h"
#include "tests/results/views/ViewsTestSupport.h"
#include "tests/support/AlertAnswerer.h"

#include <poll.h>
#include <sys/fanotify.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using namespace quorvel::testing;
using corvix::ActivityController;
using corvix::ActivityItem;
using corvix::Deletor;
namespace fs = std::filesystem;

namespace {

// Every activity entry the registry held while it lives.
class ActivityRecorder {
public:
    // Each published list is merged into seen, compared by pointer, so an entry is recorded once
    // and stays there after the registry drops it.
    ActivityRecorder()
        : subscription_(ActivityController::shared().itemsPublisher().subscribe([this](const auto& items) {
              for (const auto& item : items) {
                  if (std::find(seen.begin(), seen.end(), item) == seen.end()) seen.push_back(item);
              }
          })) {}
    // An empty record answers false, because all_of over nothing is true and a wait would end
    // before the deletion had registered its entry.
    bool allRemoved() const {
        return !seen.empty() && std::all_of(seen.begin(), seen.end(), [](const auto& item) { return item->isRemoved(); });
    }
    std::vector<std::shared_ptr<ActivityItem>> seen;

private:
    // Declared after seen, so the vector exists before the callback can first run and outlives the
    // subscription on destruction.
    corvix::Subscription subscription_;
};

// Holds every open of one folder by any thread until release(): a fanotify
// permission mark, so a test can act while a deletion is inside that folder.
// Needs root; isArmed() is false where the kernel refuses.
class OpenGate {
public:
    explicit OpenGate(const fs::path& folder) {
        // Permission events need a content class group; a notification-only group could report an
        // open but not hold it.
        fanotify_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (fanotify_ < 0) return;
        // FAN_OPEN_PERM keeps the opening thread blocked in the kernel until an answer is written.
        // FAN_ONDIR is needed because the marked object is a directory, whose opens are otherwise
        // not reported.
        if (::fanotify_mark(fanotify_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, folder.c_str()) != 0 ||
            ::pipe2(stop_, O_CLOEXEC) != 0) {
            ::close(fanotify_);
            // Back to -1, which both isArmed() and the destructor read as "no gate, no thread,
            // nothing to close".
            fanotify_ = -1;
            return;
        }
        // Started last, when the mark and the stop pipe both exist, since the thread polls both at
        // once.
        reader_ = std::thread([this] { answer(); });
    }
    ~OpenGate() {
        if (fanotify_ < 0) return;
        // The order matters: held openers are let go first, then a byte in the pipe wakes the
        // reader out of its endless poll, then it is joined. The descriptors are closed only after
        // that, so the thread never polls a closed one.
        release();
        ::write(stop_[1], "x", 1);
        reader_.join();
        ::close(stop_[0]);
        ::close(stop_[1]);
        ::close(fanotify_);
    }
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;

    bool isArmed() const { return fanotify_ >= 0; }
    // Waits until an open of the folder is being held.
    bool waitForHeldOpen() {
        std::unique_lock lock(mutex_);
        // An open held before this call counts too, since the predicate is checked before
        // sleeping. After 20 seconds without one the answer is false.
        return held_.wait_for(lock, std::chrono::seconds(20), [this] { return !pending_.empty(); });
    }
    // Lets the held opens and every later one through.
    void release() {
        // The flag and the list change under the lock the reader takes for each event. So an open
        // is either already in pending_ and allowed here, or it meets released_ and passes at
        // once; none is left hanging. A second call finds the list empty and does no harm.
        std::lock_guard lock(mutex_);
        released_ = true;
        for (const int fd : pending_) allow(fd);
        pending_.clear();
    }

private:
    // Answers one event and closes the descriptor that came with it. Each event descriptor belongs
    // to this process, so it must pass through here exactly once.
    void allow(int fd) const {
        const fanotify_response response{fd, FAN_ALLOW};
        ::write(fanotify_, &response, sizeof response);
        ::close(fd);
    }
    void answer() {
        // The bytes are read as event structures in place, so the buffer needs their alignment.
        alignas(fanotify_event_metadata) char buffer[4096];
        pollfd watched[2] = {{fanotify_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        // Sleeps without a time limit until either descriptor is readable. A byte in the stop pipe
        // ends the loop even when an event arrived with it.
        while (::poll(watched, 2, -1) > 0 && (watched[1].revents & POLLIN) == 0) {
            const ssize_t length = ::read(fanotify_, buffer, sizeof buffer);
            if (length <= 0) continue;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            // One read can return several events of differing length, so the macros step through
            // the block until no whole event is left.
            for (auto left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                std::lock_guard lock(mutex_);
                if (released_) {
                    allow(event->fd);
                } else {
                    // Not answering is what holds the opener; the descriptor is kept because the
                    // later answer is addressed by it.
                    pending_.push_back(event->fd);
                    held_.notify_all();
                }
            }
        }
    }

    int fanotify_ = -1;
    int stop_[2] = {-1, -1};
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable held_;
    // Descriptors of the opens now held, guarded by mutex_ together with released_.
    std::vector<int> pending_;
    bool released_ = false;
};

class DeletorTest : public ListFixture {
protected:
    // Displays rows for `names` (made in the folder; "name/" a folder) and
    // answers them in the order given.
    std::vector<corvix::UINodePtr> show(const std::vector<std::string>& names) {
        auto rows = makeRows(names);
        display(rows);
        return rows;
    }
    // Looks at the entry itself and not at a link's target, so a dangling link still counts as
    // being on disk.
    bool onDisk(const std::string& name) const { return fs::exists(fs::symlink_status(folder.path() / name)); }
    std::vector<std::string> sortedShownNames() const {
        auto names = shownNames();
        std::sort(names.begin(), names.end());
        return names;
    }
    // A missing count becomes -1, which can't match any count a test expects.
    static std::int64_t completed(const ActivityItem& item) { return item.working().completedUnitCount.value_or(-1); }
    static std::int64_t total(const ActivityItem& item) { return item.working().totalUnitCount.value_or(-1); }
};

TEST_F(DeletorTest, ConfirmedItemsAreGoneFromDiskAndListAtOnce) {
    auto rows = show({"Projects/", "notes.txt", "keep.txt"});
    folder.write("Projects/src/main.cpp", "int main() {}");
    // The link points out of the doomed folder: deletion must remove the link and leave its
    // target, whose content is checked below.
    fs::create_symlink(folder.path() / "keep.txt", folder.path() / "Projects/link-to-keep");
    ActivityRecorder activity;
    AlertAnswerer answerer({"Delete Immediately"});
    Deletor().deleteUI({rows[0], rows[1]}, model);
    // The wait asks for both the end of the activity and the shorter list, so neither has to come
    // first.
    ASSERT_TRUE(runUiUntil([&] { return activity.allRemoved() && shownNames().size() == 1; }))
        << activity.seen.size() << " " << ::testing::PrintToString(shownNames()) << " " << answerer.seen.size();

    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text, "Are you sure you want to delete “Projects” and 1 other item(s)?");
    EXPECT_EQ(answerer.seen[0].informativeText, "These items will be deleted immediately. You can’t undo this action.");
    EXPECT_FALSE(onDisk("Projects"));
    EXPECT_FALSE(onDisk("notes.txt"));
    EXPECT_EQ(readFile(folder.path() / "keep.txt"), "content of keep.txt");
    EXPECT_EQ(shownNames(), std::vector<std::string>{"keep.txt"});
    // Not moved to a trash.
    EXPECT_FALSE(fs::exists(testHome() / ".local/share/Trash/files/Projects"));
    ASSERT_EQ(activity.seen.size(), 1u);
    const auto& entry = *activity.seen.front();
    EXPECT_EQ(entry.displayTitle(), "Deleting 2 Item(s)");
    EXPECT_EQ(entry.verb(), "Deleted");
    EXPECT_EQ(entry.image(), ActivityItem::Image::document);
    EXPECT_TRUE(entry.autoShowWindow());
    // Units are the chosen items, not the files within: Projects with its source file and link,
    // plus notes.txt, make 2.
    EXPECT_EQ(total(entry), 2);
    EXPECT_EQ(completed(entry), 2);
}

TEST_F(DeletorTest, OneItemIsNamedAloneAndCancelDeletesNothing) {
    auto rows = show({"report.pdf", "other.txt"});
    ActivityRecorder activity;
    AlertAnswerer answerer({"Cancel"});
    Deletor().deleteUI({rows[0]}, model);
    processUiEvents();
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text, "Are you sure you want to delete “report.pdf”?");
    EXPECT_EQ(answerer.seen[0].informativeText, "This item will be deleted immediately. You can’t undo this action.");
    EXPECT_TRUE(onDisk("report.pdf"));
    EXPECT_EQ(shownNames().size(), 2u);
    // No activity entry may appear for a deletion the user refused.
    EXPECT_TRUE(activity.seen.empty());

    Deletor().deleteUI({}, model);  // asks nothing
    processUiEvents();
    EXPECT_EQ(answerer.seen.size(), 1u);
}

TEST_F(DeletorTest, AFolderAndAnItemInsideItAreBothDeleted) {
    auto rows = show({"box/", "after.txt"});
    const auto inner = folder.write("box/inner.txt", "inner");
    // The order becomes box, inner.txt, after.txt, so the inner file has already gone with its
    // folder when its turn comes.
    rows.insert(rows.begin() + 1, rowFor(inner));
    display(rows);
    ActivityRecorder activity;
    AlertAnswerer answerer({"Delete Immediately"});
    Deletor().deleteUI(rows, model);
    ASSERT_TRUE(runUiUntil([&] { return activity.allRemoved() && shownNames().empty(); }));
    EXPECT_EQ(answerer.seen.size(), 1u);  // no failure alert
    EXPECT_FALSE(onDisk("box"));
    EXPECT_FALSE(onDisk("after.txt"));
    // The inner item counts as completed although it was already gone: 3 of 3.
    EXPECT_EQ(completed(*activity.seen.front()), 3);
}

TEST_F(DeletorTest, TheFirstFailureStopsTheRunWithOneAlertNamingTheItem) {
    TemporaryDirectory disk(buildDirectory());  // a file system that keeps the immutable flag
    const auto first = disk.write("first.txt");
    // The entity and the tag in the name show that the alert prints names literally and doesn't
    // interpret them as markup.
    const auto lockedFolder = disk.makeFolder("Locked &amp; <b>Folder");
    const auto locked = disk.write("Locked &amp; <b>Folder/locked.txt", "locked");
    const auto third = disk.write("third.txt");
    // Must be a named local, so that it lasts to the end of the test; declared after disk, it is
    // destroyed before it.
    const ImmutableScope lockedFlag(locked);
    if (lockedFlag.error() != 0) {
        GTEST_SKIP() << "cannot set the immutable flag here (" << std::strerror(lockedFlag.error()) << ")";
    }
    std::vector<corvix::UINodePtr> rows{rowFor(first), rowFor(lockedFolder, true), rowFor(third)};
    display(rows);
    ActivityRecorder activity;
    AlertAnswerer answerer({"Delete Immediately", "OK"});
    Deletor().deleteUI(rows, model);
    ASSERT_TRUE(runUiUntil([&] { return activity.allRemoved() && answerer.done() && shownNames().size() == 2; }));

    ASSERT_EQ(answerer.seen.size(), 2u);
    EXPECT_EQ(answerer.seen[1].text, "“Locked &amp; <b>Folder” could not be deleted.");
    EXPECT_EQ(answerer.seen[1].informativeText,
              "“locked.txt” inside it could not be deleted: " + QString(std::strerror(EPERM)) + ".");
    EXPECT_TRUE(answerer.seen[1].onGuiThread);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(readFile(locked), "locked");
    EXPECT_TRUE(fs::exists(third));
    // The failed folder and the item never reached both stay listed; only first.txt left.
    EXPECT_EQ(sortedShownNames(), (std::vector<std::string>{"Locked &amp; <b>Folder", "third.txt"}));
    ASSERT_EQ(activity.seen.size(), 1u);
    EXPECT_EQ(total(*activity.seen.front()), 3);
    // The failing item is counted as well: first.txt and the locked folder make 2 of 3, and
    // third.txt was not reached.
    EXPECT_EQ(completed(*activity.seen.front()), 2);
}

TEST_F(DeletorTest, CancelWhileTheSecondOfFiveIsDeletedLeavesTheRest) {
    auto rows = show({"one.txt", "two/", "three.txt", "four/", "five.txt"});
    folder.write("two/inside.txt");
    // Set up before the deletion starts, so its first open of "two" is caught.
    OpenGate gate(folder.path() / "two");
    if (!gate.isArmed()) GTEST_SKIP() << "no fanotify permission events here (they need root)";
    ActivityRecorder activity;
    AlertAnswerer answerer({"Delete Immediately"});
    Deletor().deleteUI(rows, model);
    ASSERT_TRUE(gate.waitForHeldOpen());  // the deletion is inside "two"
    // The entry reaches the recorder through the UI loop, so events must run before there is
    // anything to cancel.
    ASSERT_TRUE(runUiUntil([&] { return activity.seen.size() == 1 && activity.seen[0]->isCancellable(); }));
    // Cancelled while the worker is still held inside "two". Released first, it could go on to
    // three.txt before the cancel arrived.
    activity.seen[0]->cancel();  // the activity window's cancel control
    gate.release();
    ASSERT_TRUE(runUiUntil([&] { return activity.allRemoved() && shownNames().size() == 3; }));
    EXPECT_FALSE(onDisk("one.txt"));
    EXPECT_FALSE(onDisk("two"));
    for (const char* name : {"three.txt", "four", "five.txt"}) EXPECT_TRUE(onDisk(name)) << name;
    EXPECT_EQ(sortedShownNames(), (std::vector<std::string>{"five.txt", "four", "three.txt"}));
    // The item in progress is finished, not abandoned: one.txt and two make 2.
    EXPECT_EQ(completed(*activity.seen[0]), 2);
    EXPECT_EQ(answerer.seen.size(), 1u);  // a cancel reports nothing
}

TEST(DeletorTexts, FailureTextsNameTheItemAndTheSystemsReason) {
    const std::string item = "/home/u/Projects";
    EXPECT_EQ(Deletor::failureMessage(item), "“Projects” could not be deleted.");
    // When the failing path is the item itself, the text is just the system's reason with a full
    // stop.
    EXPECT_EQ(Deletor::failureInformativeText(item, {item, EACCES}), std::string(std::strerror(EACCES)) + ".");
    // A path below the item is named relative to it: /home/u/Projects/a/b.txt becomes a/b.txt.
    EXPECT_EQ(Deletor::failureInformativeText(item, {item + "/a/b.txt", EPERM}),
              "“a/b.txt” inside it could not be deleted: " + std::string(std::strerror(EPERM)) + ".");
    // EBUSY selects the mount point wording, both for a path inside the item and for the item
    // itself.
    EXPECT_EQ(Deletor::failureInformativeText(item, {item + "/mnt", EBUSY}),
              "“mnt” inside it is the mount point of another file system, which is not deleted (" +
                  std::string(std::strerror(EBUSY)) + ").");
    EXPECT_EQ(Deletor::failureInformativeText(item, {item, EBUSY}),
              "It is the mount point of another file system, which is not deleted (" +
                  std::string(std::strerror(EBUSY)) + ").");
    // A sibling whose name begins with the item's is not inside it.
    EXPECT_EQ(Deletor::failureInformativeText(item, {item + "2/x", EPERM}), std::string(std::strerror(EPERM)) + ".");
}

}  // namespace
