#include "Corvix/querywindow/QueryTextFields.h"

#include "Corvix/core/GCDAdditions.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/stores/History.h"
#include "platform/ui/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

#include <algorithm>
#include <atomic>

namespace corvix {

namespace {
std::string nextTypeAheadKey() {
    static std::atomic<int> counter{0};
    return "QueryTextFieldsVC.typeAhead." + std::to_string(++counter);
}
}  // namespace

QueryTextFieldsVC::QueryTextFieldsVC(QWidget* parent)
    : QWidget(parent), field_(new QLineEdit), button_(new QToolButton), typeAheadKey_(nextTypeAheadKey()) {
    setObjectName("queryTextFields");
    field_->setObjectName("queryField");
    field_->setPlaceholderText("Search");
    field_->setClearButtonEnabled(true);
    button_->setObjectName("searchButton");
    button_->setAutoRaise(true);
    button_->setIcon(platform::symbolIcon("magnifyingglass"));
    button_->setToolTip("Search");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(field_, 1);
    layout->addWidget(button_);
    connect(field_, &QLineEdit::textEdited, this, [this] { controlTextDidChange(false); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { returnPressed(); });
    connect(button_, &QToolButton::clicked, this, [this] {
        auto owner = delegate.lock();
        if (!owner) return;
        if (searching_) owner->cancelFromButton();
        else returnPressed();
    });
}

QueryTextFieldsVC::~QueryTextFieldsVC() { cancelPendingTypeAhead(); }

std::string QueryTextFieldsVC::stringValue() const { return field_->text().toStdString(); }

void QueryTextFieldsVC::setStringValue(const std::string& text, bool performSearch) {
    // Selecting all first keeps the replacement a single step of the field's undo history.
    field_->selectAll();
    field_->insert(QString::fromStdString(text));
    if (performSearch) {
        if (auto owner = delegate.lock()) owner->performSearch();
    }
}

void QueryTextFieldsVC::setSelection(std::size_t start, std::size_t length) {
    const std::string text = field_->text().toStdString();
    if (start > text.size()) return;
    length = std::min(length, text.size() - start);
    const auto from = QString::fromStdString(text.substr(0, start)).size();
    field_->setSelection(static_cast<int>(from), static_cast<int>(QString::fromStdString(text.substr(start, length)).size()));
}

void QueryTextFieldsVC::makeFirstResponder() {
    if (window()) field_->setFocus(Qt::OtherFocusReason);
}

void QueryTextFieldsVC::searchStopped() {
    searching_ = false;
    button_->setIcon(platform::symbolIcon("magnifyingglass"));
    button_->setToolTip("Search");
}

void QueryTextFieldsVC::searchStarted() {
    searching_ = true;
    button_->setIcon(platform::symbolIcon("xmark.circle"));
    button_->setToolTip("Stop");
}

void QueryTextFieldsVC::cancelPendingTypeAhead() {
    if (auto pending = GCDAdditions::operationForKey(typeAheadKey_)) pending->cancel();
}

void QueryTextFieldsVC::controlTextDidChange(bool alwaysStartSearch) {
    auto owner = delegate.lock();
    if (!owner) return;
    owner->stopSearch();
    owner->queryTextDidChange(stringValue());
    if (alwaysStartSearch || Preferences::defaults().boolForKey(kStartSearchesAutomaticallyKey)) {
        // The field's destructor cancels the request; the delegate may go first.
        GCDAdditions::cancelPreviousThenPerform(typeAheadKey_, kTypeAheadDelay, [target = delegate] {
            if (auto searcher = target.lock()) searcher->performSearch();
        });
    } else {
        cancelPendingTypeAhead();
    }
}

void QueryTextFieldsVC::returnPressed() {
    cancelPendingTypeAhead();
    HistoryController::shared().addQuery(stringValue());
    if (auto owner = delegate.lock()) owner->performSearch();
}

}  // namespace corvix
