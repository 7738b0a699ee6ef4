/*
 * Shows a pairing key in a small window that floats above the others, with at most one current at
 * a time. PairingAuthority drives it through the two functions installed at the end: present()
 * replaces the current window and dismiss() closes it. The Ignore button goes the other way,
 * telling the authority first and letting it close the window.
 */
#include "Corvix/app/NetworkingKeyPromptWC.h"

#include "Corvix/network/PairingAuthority.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvix {

namespace {

// The guarded pointer turns null when the window is deleted, so current() never answers a dangling
// pointer after the user closes it from its title bar.
QPointer<NetworkingKeyPromptWC>& currentSlot() {
    static QPointer<NetworkingKeyPromptWC> window;
    return window;
}

}  // namespace

NetworkingKeyPromptWC::NetworkingKeyPromptWC(std::string key) : QWidget(nullptr, Qt::Dialog), key_(std::move(key)) {
    setObjectName("NetworkingKeyPromptWC");
    setWindowTitle("Pair a Device");
    // The window has no parent to free it, so it deletes itself once closed.
    setAttribute(Qt::WA_DeleteOnClose);
    // Shown on top, but the user's typing stays where it was.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlag(Qt::WindowStaysOnTopHint);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    textLabel_ = new QLabel(this);
    textLabel_->setObjectName("textLabel");
    textLabel_->setAlignment(Qt::AlignCenter);
    textLabel_->setTextFormat(Qt::RichText);
    textLabel_->setWordWrap(true);
    textLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QString text = QString::fromUtf8(kLabelTemplate);
    // The label reads its text as rich text, so a "<" or "&" in the key must be escaped to appear
    // as typed.
    text.replace("****", QString::fromStdString(key_).toHtmlEscaped());
    textLabel_->setText(text);
    layout->addWidget(textLabel_);

    auto* note = new QLabel("The code is valid for three minutes. If you did not ask to pair a device, ignore it.", this);
    note->setObjectName("noteLabel");
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    QFont small = note->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    note->setFont(small);
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ignore = new QPushButton("Ignore", this);
    ignore->setObjectName("ignoreButton");
    connect(ignore, &QPushButton::clicked, this, [this] { ignoreAction(); });
    buttons->addWidget(ignore);
    layout->addLayout(buttons);
    setFixedWidth(380);
}

NetworkingKeyPromptWC::~NetworkingKeyPromptWC() = default;

NetworkingKeyPromptWC* NetworkingKeyPromptWC::current() { return currentSlot().data(); }

void NetworkingKeyPromptWC::present(const std::string& key) {
    dismiss();
    auto* window = new NetworkingKeyPromptWC(key);
    currentSlot() = window;
    window->show();
}

// The slot is emptied before close(), so current() already answers none while the window closes,
// and a second call does nothing.
void NetworkingKeyPromptWC::dismiss() {
    NetworkingKeyPromptWC* window = currentSlot().data();
    currentSlot() = nullptr;
    if (window != nullptr) window->close();
}

void NetworkingKeyPromptWC::ignoreAction() {
    // Clears the PIN, which closes this window through dismiss().
    PairingAuthority::shared().ignorePendingPIN();
    // Covers the case where the authority did not call dismiss(). Closing only schedules the
    // deletion, so comparing with this is still valid here.
    if (current() == this) dismiss();
}

void installNetworkingKeyPrompt() {
    PairingAuthority::shared().setKeyPrompt({&NetworkingKeyPromptWC::present, &NetworkingKeyPromptWC::dismiss});
}

}  // namespace corvix
