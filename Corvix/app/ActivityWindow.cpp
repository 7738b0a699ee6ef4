/*
 * Draws the registry's activities as a scrolling column of rows, with at most one open window
 * registered at a time. A change in the registry or in a record only queues work: postCoalesced
 * posts a rebuild of the list or a refresh of one row to the main loop, where the stored values
 * can be read. A rebuild matches rows to records by address, so a record keeps its row while it
 * stays listed. The open window sits in a static slot that show() fills and that closing or
 * destroying the window empties.
 */
#include "Corvix/app/ActivityWindow.h"

#include "Corvix/core/ActivityController.h"
#include "Corvix/core/ActivityItem.h"
#include "Corvix/core/Publisher.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/ElidedLabel.h"
#include "platform/ui/SymbolIcons.h"
#include "platform/ui/WindowFrameAutosave.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cassert>
#include <map>

namespace corvix {
namespace {
// Steps in a full bar. QProgressBar counts in whole numbers, so fractions are stretched over this
// range.
constexpr int kProgressScale = 10000;
constexpr int kIconSize = 16;

QString qText(const std::string& text) { return QString::fromStdString(text); }

platform::ElidedLabel* makeSecondaryLabel(const char* name, Qt::Alignment alignment) {
    auto* label = new platform::ElidedLabel;
    label->setObjectName(name);
    label->setAlignment(alignment | Qt::AlignVCenter);
    // A palette role instead of a fixed colour lets the dimmed text follow the theme.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QProgressBar* makeProgressBar(const char* name) {
    auto* bar = new QProgressBar;
    bar->setObjectName(name);
    bar->setRange(0, kProgressScale);
    bar->setTextVisible(false);
    bar->setMaximumHeight(8);
    return bar;
}

// A spacer, then the label: right-aligned text.
QWidget* rightAligned(QLabel* label, int topMargin = 0) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, topMargin, 0, 0);
    layout->addStretch(1);
    layout->addWidget(label, 1);
    return line;
}

int scaled(double fraction) {
    // Clamping comes first, so 1.2 gives a full bar of 10000 and -0.5 gives 0. The cast drops the
    // remainder: one third becomes 3333.
    return static_cast<int>(std::clamp(fraction, 0.0, 1.0) * kProgressScale);
}

// Calls `update` of `widget` on a later turn of the main queue: once however often
// it is asked before then, and not at all when the widget is gone by then. Change
// publishers fire before the change, so the update must not run inside them.
template <class W>
void postCoalesced(W* widget, bool W::*queued, void (W::*update)()) {
    if (widget->*queued) return;
    widget->*queued = true;
    platform::MainRunLoop::shared().post([guarded = QPointer<W>(widget), queued, update] {
        if (!guarded) return;
        // Cleared before the update runs, so that a change made during the update queues another
        // turn instead of being swallowed.
        guarded.data()->*queued = false;
        (guarded.data()->*update)();
    });
}

// The round, borderless cancel button that darkens while pressed.
QToolButton* makeCancelButton() {
    auto* button = new QToolButton;
    button->setObjectName("activityCancelButton");
    button->setAccessibleName("activityCancelButton");
    button->setToolTip(QObject::tr("Cancel"));
    button->setIcon(platform::symbolIcon("xmark"));
    button->setIconSize(QSize(10, 10));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(
        "QToolButton#activityCancelButton { border: none; padding: 6px; border-radius: 11px;"
        " background: rgba(128, 128, 128, 26); }"
        "QToolButton#activityCancelButton:pressed { background: rgba(128, 128, 128, 77); }");
    return button;
}
}  // namespace

// One record's row. Redraws on the record's change publisher, on the next turn of
// the main queue, so that it reads the values the change stored.
class ActivityRow final : public QWidget {
public:
    // Makes all the parts up front, even those the record has no value for yet. refresh() then
    // only sets texts and bar values and shows or hides parts, so the row's layout need not be
    // rebuilt.
    explicit ActivityRow(std::shared_ptr<ActivityItem> item) : item_(std::move(item)) {
        auto* rows = new QVBoxLayout(this);
        rows->setContentsMargins(5, 7, 5, 7);

        auto* header = new QHBoxLayout;
        header->setSpacing(5);
        auto* icon = new QLabel;
        // The icon is read once, when the row is made; refresh() does not touch it.
        icon->setPixmap(platform::symbolIcon(ActivityItem::imageName(item_->image())).pixmap(kIconSize, kIconSize));
        icon->setForegroundRole(QPalette::PlaceholderText);
        title_ = new platform::ElidedLabel;
        title_->setObjectName("activityTitle");
        cancelButton_ = makeCancelButton();
        header->addWidget(icon);
        header->addWidget(title_, 1);
        header->addWidget(cancelButton_);
        rows->addLayout(header);

        progress_ = makeProgressBar("activityProgress");
        rows->addWidget(progress_);

        rightText_ = makeSecondaryLabel("activityRightText", Qt::AlignRight);
        rightTextLine_ = rightAligned(rightText_);
        rows->addWidget(rightTextLine_);

        statusNote_ = new QWidget;
        statusNote_->setObjectName("activityStatusNote");
        auto* noteLayout = new QHBoxLayout(statusNote_);
        noteLayout->setContentsMargins(0, 0, 0, 0);
        noteLayout->setSpacing(5);
        auto* pause = new QLabel;
        pause->setPixmap(platform::symbolIcon("pause.circle").pixmap(kIconSize, kIconSize));
        statusNoteText_ = makeSecondaryLabel("activityStatusNoteText", Qt::AlignLeft);
        noteLayout->addWidget(pause);
        noteLayout->addWidget(statusNoteText_, 1);
        rows->addWidget(statusNote_);

        currentItem_ = new QWidget;
        currentItem_->setObjectName("activityCurrentItem");
        auto* itemLayout = new QVBoxLayout(currentItem_);
        itemLayout->setContentsMargins(20, 0, 0, 0);
        subtitle_ = makeSecondaryLabel("activitySubtitle", Qt::AlignRight);
        itemLayout->addWidget(rightAligned(subtitle_, 1));
        itemProgress_ = makeProgressBar("activityItemProgress");
        itemLayout->addWidget(itemProgress_);
        percentage_ = makeSecondaryLabel("activityItemPercentage", Qt::AlignRight);
        percentageLine_ = rightAligned(percentage_);
        itemLayout->addWidget(percentageLine_);
        rows->addWidget(currentItem_);

        QObject::connect(cancelButton_, &QToolButton::clicked, this, [this] { item_->cancel(); });
        subscription_ = item_->objectWillChange().subscribe([this] { scheduleRefresh(); });
        refresh();
    }

    const std::shared_ptr<ActivityItem>& item() const { return item_; }

    void scheduleRefresh() { postCoalesced(this, &ActivityRow::refreshQueued_, &ActivityRow::refresh); }

private:

    // Reads the record afresh in full instead of being told what changed, so one run covers
    // however many changes were merged into it.
    void refresh() {
        const auto& item = *item_;
        title_->setFullText(qText(item.displayTitle()));
        // The button goes once the record counts as cancelled, while the row stays until a rebuild
        // no longer finds the record listed.
        cancelButton_->setVisible(item.isCancellable() && !item.hasCanceled());

        const auto completed = item.completedUnitCount();
        const auto total = item.totalUnitCount();
        // Both counts must be present, and a total of zero is refused because it is the divisor.
        // 30 of 120 gives 0.25 and a bar value of 2500; 0 of 120 still shows an empty bar.
        const bool hasOverall = completed && total && *total > 0;
        if (hasOverall) progress_->setValue(scaled(static_cast<double>(*completed) / static_cast<double>(*total)));
        progress_->setVisible(hasOverall);

        const auto right = item.rightText();
        rightText_->setFullText(qText(right));
        // The whole line is hidden, not just its label, so that an empty text leaves no gap in the
        // row.
        rightTextLine_->setVisible(!right.empty());

        const auto& note = item.statusNote();
        statusNoteText_->setFullText(note ? qText(*note) : QString());
        statusNote_->setVisible(note.has_value());

        const auto& target = item.currentItemTarget();
        // Hides the subtitle, bar and percentage together. Without a target their old values stay
        // in place unseen and are set again when a target returns.
        currentItem_->setVisible(target.has_value());
        if (target) {
            // A subtitle supplied by the record wins over the target's last path component.
            subtitle_->setFullText(qText(item.currentItemSubtitle().value_or(target->lastPathComponent())));
            const auto percentage = item.currentItemPercentage();
            if (percentage) {
                // The record counts to 100 while scaled() takes a fraction: 75 becomes 0.75 and
                // then 7500.
                itemProgress_->setValue(scaled(*percentage / 100.0));
                percentage_->setFullText(qText(ActivityItem::formattedPercentage(*percentage) + "%"));
            }
            itemProgress_->setVisible(percentage.has_value());
            percentageLine_->setVisible(percentage.has_value());
        }
    }

    // Shared ownership keeps the record alive for the cancel button and for refresh() while the
    // row waits for the rebuild that removes it.
    std::shared_ptr<ActivityItem> item_;
    Subscription subscription_;
    // True from the first request until the posted refresh starts.
    bool refreshQueued_ = false;
    platform::ElidedLabel* title_;
    QToolButton* cancelButton_;
    QProgressBar* progress_;
    platform::ElidedLabel* rightText_;
    QWidget* rightTextLine_;
    QWidget* statusNote_;
    platform::ElidedLabel* statusNoteText_;
    QWidget* currentItem_;
    platform::ElidedLabel* subtitle_;
    QProgressBar* itemProgress_;
    platform::ElidedLabel* percentage_;
    QWidget* percentageLine_;
};

// The list of rows, in registry order, rebuilt on the registry's change publisher.
// Rows of records still present are kept, so their state survives a rebuild.
class ActivityWindowContent final : public QScrollArea {
public:
    ActivityWindowContent() {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setMinimumSize(380, 80);
        setMaximumSize(1000, 1000);
        auto* list = new QWidget;
        layout_ = new QVBoxLayout(list);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(0);
        // The stretch takes up the spare height, so a few rows stay at the top. rebuild() inserts
        // its rows ahead of it.
        layout_->addStretch(1);
        setWidget(list);
        subscription_ = ActivityController::shared().objectWillChange().subscribe([this] { scheduleRebuild(); });
        // What no published property announces (a cancel target or callback given
        // later) still reaches the rows with the registry's coalesced refresh.
        auto& center = platform::NotificationCenter::defaultCenter();
        // The main queue is named so that rows_ is walked on the thread that owns the widgets.
        statusChanges_ = platform::ObserverRegistration(
            center, center.addObserver(ActivityController::StatusChangedNotification, nullptr,
                                       &platform::OperationQueue::main(), [this](const platform::Notification&) {
                                           // This goes through the same flag as the record's own
                                           // publisher, so a row told by both in one turn redraws
                                           // once.
                                           for (auto* row : rows_) row->scheduleRefresh();
                                       }));
        // Records that were already listed announce nothing new, so the first list is built
        // directly.
        rebuild();
    }

private:
    void scheduleRebuild() {
        postCoalesced(this, &ActivityWindowContent::rebuildQueued_, &ActivityWindowContent::rebuild);
    }

    // Brings the rows in line with the registry's list. With rows for A and B and a list of B and
    // C, B's row is taken over, C gets a new one, and A's, left behind in the map, is deleted.
    void rebuild() {
        const auto items = ActivityController::shared().activityItems();
        // Addresses serve as keys because each row holds its record: no new record can take the
        // address of one that a row still refers to.
        std::map<ActivityItem*, ActivityRow*> kept;
        for (auto* row : rows_) kept.emplace(row->item().get(), row);
        std::vector<ActivityRow*> rows;
        for (const auto& item : items) {
            auto it = kept.find(item.get());
            if (it != kept.end()) {
                rows.push_back(it->second);
                kept.erase(it);
            } else {
                rows.push_back(new ActivityRow(item));
            }
        }
        // Destroying a widget also takes it out of its layout, so these rows need no removeWidget
        // call.
        for (auto& [item, row] : kept) delete row;
        // With the kept rows taken out, only the stretch remains, and inserting from index 0 gives
        // registry order with the stretch last. For a new row the removal does nothing.
        for (auto* row : rows) layout_->removeWidget(row);
        for (int index = 0; index < static_cast<int>(rows.size()); ++index) layout_->insertWidget(index, rows[index]);
        rows_ = std::move(rows);
    }

    QVBoxLayout* layout_;
    // In the order of the layout. The list widget is the rows' Qt parent and deletes those still
    // present with itself.
    std::vector<ActivityRow*> rows_;
    Subscription subscription_;
    platform::ObserverRegistration statusChanges_;
    bool rebuildQueued_ = false;
};

namespace {
// Returns the slot by reference so that callers can set and clear it; null means that no window is
// open.
ActivityWindowModern*& openWindow() {
    static ActivityWindowModern* window = nullptr;
    return window;
}
}  // namespace

ActivityWindowModern::ActivityWindowModern() : content_(new ActivityWindowContent) {
    // Qt deletes the window after an accepted close, so a pointer to it must not be kept beyond
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Activity"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    resize(420, 240);
    // Runs after resize() so that a frame saved by closeEvent overrides the default size.
    platform::restoreWindowFrame(*this, kAutosaveName);
}

ActivityWindowModern::~ActivityWindowModern() {
    // Covers a window destroyed without being closed. The comparison matters after a close:
    // deletion comes later, and by then the slot may already hold a newer window.
    if (openWindow() == this) openWindow() = nullptr;
}

ActivityWindowModern* ActivityWindowModern::windowController() { return openWindow(); }

bool ActivityWindowModern::show(bool orderFrontIfAlreadyOpen) {
    assert(platform::MainRunLoop::isMainThread());
    // Lifts the block that closeEvent sets, even when the window is already open.
    ActivityController::shared().setWindowClosedManually(false);
    auto*& window = openWindow();
    if (!window) {
        window = new ActivityWindowModern;
        // Qualified because the class's static show(bool) hides the inherited function.
        window->QWidget::show();
        window->raise();
        window->activateWindow();
        return true;
    }
    // Read before QWidget::show() can change it, since the answer depends on the state found.
    const bool wasVisible = window->isVisible();
    if (orderFrontIfAlreadyOpen) {
        window->QWidget::show();
        window->raise();
        window->activateWindow();
    }
    return !wasVisible;
}

void ActivityWindowModern::closeEvent(QCloseEvent* event) {
    platform::saveWindowFrame(*this, kAutosaveName);
    // Emptied now and not left to the destructor, so that a show() before the deferred deletion
    // builds a new window instead of raising one about to vanish.
    if (openWindow() == this) openWindow() = nullptr;
    ActivityController::shared().setWindowClosedManually(true);
    QWidget::closeEvent(event);
}

bool ActivityWindowShow(bool orderFrontIfAlreadyOpen) { return ActivityWindowModern::show(orderFrontIfAlreadyOpen); }

void ActivityWindowClose() {
    // close() passes through closeEvent, so a close requested here also saves the frame and marks
    // the window as closed.
    if (auto* window = ActivityWindowModern::windowController()) window->close();
}

void installActivityWindow() {
    // The hooks are plain functions that look up the open window at each call, so they stay valid
    // as windows come and go.
    ActivityController::shared().setWindowHooks({&ActivityWindowShow, &ActivityWindowClose});
}

}  // namespace corvix
