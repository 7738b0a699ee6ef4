/*
 * Builds message boxes whose buttons carry their answer as a property, and queues one-button
 * alerts that any thread may ask for. An Alert makes its box in the constructor, runs it in
 * runModal and reads the answer from the clicked button. Alert::show instead posts to the
 * application's thread, where enqueuePlainAlert filters the request and showPlainAlerts runs the
 * boxes one after another. Both routes enter a nested event loop, during which more alerts can
 * arrive or a parent window can go.
 */
#include "platform/ui/Alert.h"

#include "platform/desktop/RevealInFileManager.h"
#include "platform/ui/PlainMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace platform {
namespace {

constexpr const char* kResponseProperty = "alertResponse";

QString qText(const std::string& text) { return QString::fromStdString(text); }

void addButton(QMessageBox& box, const std::string& title, QMessageBox::ButtonRole role, AlertResponse response) {
    auto* button = box.addButton(qText(title), role);
    button->setProperty(kResponseProperty, static_cast<int>(response));
}

// The plain alerts of Alert::show: the one up and those waiting. GUI thread only.
struct PlainAlert {
    QString title, message, informativeText;
    bool operator==(const PlainAlert&) const = default;
};
struct PlainAlerts {
    std::optional<PlainAlert> shown;
    std::vector<PlainAlert> waiting;  // a few at most
};
PlainAlerts& plainAlerts() {
    static PlainAlerts alerts;
    return alerts;
}

void showPlainAlerts() {
    auto& alerts = plainAlerts();
    // An alert that arrives while one is up is queued by the call that brought
    // it (inside the modal loop below) and shown by this loop afterwards.
    while (!alerts.waiting.empty()) {
        // Recorded before exec, whose event loop can run enqueuePlainAlert again: finding shown
        // set, that call only queues, and no second box opens on top.
        alerts.shown = alerts.waiting.front();
        alerts.waiting.erase(alerts.waiting.begin());
        PlainMessageBox box(QMessageBox::Critical, alerts.shown->title, alerts.shown->message);
        box.setInformativeText(alerts.shown->informativeText);
        box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        alerts.shown.reset();
    }
}

void enqueuePlainAlert(PlainAlert alert) {
    auto& alerts = plainAlerts();
    // An empty shown equals no alert, so this drops a repeat only while its twin is on screen;
    // once answered, the same alert can come up again.
    if (alerts.shown == alert) return;
    if (std::find(alerts.waiting.begin(), alerts.waiting.end(), alert) != alerts.waiting.end()) return;
    // With one alert up and four waiting, a sixth distinct one is dropped here silently.
    if (alerts.waiting.size() >= Alert::kMaxWaitingAlerts) return;
    alerts.waiting.push_back(std::move(alert));
    if (!alerts.shown) showPlainAlerts();
}

}  // namespace

Alert::Alert(const std::string& messageText, const std::string& defaultButton,
             const std::optional<std::string>& alternateButton, const std::optional<std::string>& otherButton,
             const std::optional<std::string>& informativeText, QWidget* parent)
    : box_(new PlainMessageBox(QMessageBox::Warning, QString(), qText(messageText), QMessageBox::NoButton, parent)) {
    box_->setInformativeText(qText(informativeText.value_or(std::string())));
    // The roles place the buttons as the desktop places a dialog's buttons; the
    // order of the answers is the order given here.
    addButton(*box_, defaultButton, QMessageBox::AcceptRole, AlertResponse::firstButton);
    if (alternateButton) {
        addButton(*box_, *alternateButton, QMessageBox::RejectRole, AlertResponse::secondButton);
        if (otherButton) addButton(*box_, *otherButton, QMessageBox::ActionRole, AlertResponse::thirdButton);
    }
    box_->setDefaultButton(qobject_cast<QPushButton*>(button(AlertResponse::firstButton)));
    box_->setWindowModality(Qt::ApplicationModal);
    setStyle(AlertStyle::warning);
}

// The parent may have deleted the box already; box_ is then null and the delete does nothing.
Alert::~Alert() { delete box_.data(); }

QAbstractButton* Alert::button(AlertResponse response) const {
    if (!box_) return nullptr;
    for (auto* candidate : box_->buttons()) {
        if (candidate->property(kResponseProperty).toInt() == static_cast<int>(response)) return candidate;
    }
    return nullptr;
}

int Alert::buttonCount() const { return box_ ? static_cast<int>(box_->buttons().size()) : 0; }

void Alert::setStyle(AlertStyle style) {
    box_->setIcon(style == AlertStyle::informational ? QMessageBox::Information : QMessageBox::Warning);
}

void Alert::setDestructive(AlertResponse response) {
    auto* target = button(response);
    if (!target) return;
    target->setProperty("destructiveAction", true);
    const QIcon icon = QIcon::fromTheme(QStringLiteral("edit-delete"));
    if (!icon.isNull()) target->setIcon(icon);
}

AlertResponse Alert::runModal() {
    if (QMessageBox* box = box_.data()) box->exec();
    // Read again because exec can return after the parent deleted the box; the pointer from before
    // the call would dangle.
    QMessageBox* box = box_.data();
    if (!box) return AlertResponse::none;  // its parent went while it was up
    const auto* clicked = box->clickedButton();
    if (!clicked) return AlertResponse::none;
    const QVariant response = clicked->property(kResponseProperty);
    // A button that a caller added through box() may lack the property; converting the invalid
    // value would give 0, which is firstButton.
    return response.isValid() ? static_cast<AlertResponse>(response.toInt()) : AlertResponse::none;
}

void Alert::show(const std::string& title, const std::string& message, const std::optional<std::string>& errorDescription,
                 bool withSourceDetails, std::source_location where) {
    std::string informative = errorDescription.value_or(std::string());
    if (withSourceDetails) {
        if (!informative.empty()) informative += "\n";
        // For example "Disk full", then on a new line "src/a.cpp void save():42"; without a
        // description the source line stands alone.
        informative += std::string(where.file_name()) + " " + where.function_name() + ":" + std::to_string(where.line());
    }
    auto* application = QCoreApplication::instance();
    if (!application) return;
    PlainAlert alert{qText(title), qText(message), qText(informative)};
    // Queued even when called on the GUI thread, so show returns before its box opens. The lambda
    // owns its own texts, so the caller's strings may go.
    QMetaObject::invokeMethod(
        application, [alert = std::move(alert)]() mutable { enqueuePlainAlert(std::move(alert)); },
        Qt::QueuedConnection);
}

void showErrorAlert(const std::string& messageText, const std::string& informativeText, QWidget* parent) {
    Alert alert(messageText, "OK", std::nullopt, std::nullopt, informativeText, parent);
    alert.runModal();
}

std::function<void(const std::string&)> revealFailureAlert(QWidget* parent) {
    // The QPointer turns null when the widget is destroyed, so the function may be kept longer
    // than its window.
    return [parent = QPointer<QWidget>(parent)](const std::string& failure) {
        showErrorAlert(kRevealFailedTitle, failure, parent);
    };
}

}  // namespace platform
