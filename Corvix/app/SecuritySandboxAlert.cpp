/*
 * Builds the disk dialog, wires its two buttons to done(), which ends exec() with 1 or 0, and
 * words its label. The constructor lays out the widgets first and calls windowDidLoad() last,
 * which replaces the default text when a URL was given.
 */
#include "Corvix/app/SecuritySandboxAlert.h"

#include "Corvix/core/CommonExtensions.h"
#include "Corvix/core/VolumeURLs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvix {

SecuritySandboxAlert::SecuritySandboxAlert(std::optional<platform::URL> url, QWidget* parent)
    : QDialog(parent), textOne_(new QLabel(QString::fromUtf8(kDefaultText), this)), url_(std::move(url)) {
    setWindowTitle(QStringLiteral("Choose a Disk"));
    setModal(true);
    textOne_->setTextFormat(Qt::PlainText);  // it names a disk
    textOne_->setWordWrap(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* choose = new QPushButton(QStringLiteral("Choose…"), this);
    choose->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { cancelButtonAction(); });
    QObject::connect(choose, &QPushButton::clicked, this, [this] { chooseButtonAction(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(choose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(textOne_);
    layout->addLayout(buttons);
    windowDidLoad();
}

std::string SecuritySandboxAlert::textForDisk(const std::string& diskName) {
    return "Please choose the disk \"" + diskName + "\".\n\nTo allow Quorvel to perform this search, choose the disk \"" +
           diskName + "\".";
}

// Goes from the item's URL to its volume, then to a file URL for the corrected volume path, whose
// display name is put into the text. It runs once, from the constructor, so without a URL there
// the default text stays.
void SecuritySandboxAlert::windowDidLoad() {
    if (!url_) return;
    const auto volume = disk(*url_);
    const auto diskURL = platform::URL::fileURL(correctRootBasedPath(volume.path()), true);
    textOne_->setText(QString::fromStdString(textForDisk(displayName(diskURL))));
}

}  // namespace corvix
