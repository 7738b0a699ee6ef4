/*
 * Lays out a group box with a bold heading, a description and a Clear button, and keeps the number
 * of cached tags in the description. Clearing empties the tag manager's cache, saves it and counts
 * again through refreshCount(), which the constructor also uses for the first text.
 */
#include "Corvix/app/UtilitiesSettingsVC.h"

#include "Corvix/stores/LabelTagManager.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvix {

UtilitiesSettingsVC::UtilitiesSettingsVC(QWidget* parent)
    : QWidget(parent), description_(new QLabel(this)), clearButton_(new QPushButton(QStringLiteral("Clear"), this)) {
    setObjectName(QStringLiteral("UtilitiesSettingsVC"));
    setToolTip(QString::fromUtf8(kTitle));
    auto* group = new QGroupBox(this);
    auto* row = new QHBoxLayout(group);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("Tag Caching"), group);
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    description_->setParent(group);
    description_->setTextFormat(Qt::PlainText);
    description_->setWordWrap(true);
    texts->addWidget(heading);
    texts->addWidget(description_);
    // The texts take the spare width; the button keeps its own, centred beside them.
    row->addLayout(texts, 1);
    row->addWidget(clearButton_, 0, Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch(1);
    QObject::connect(clearButton_, &QPushButton::clicked, this, [this] { clearAction(); });
    refreshCount();
}

void UtilitiesSettingsVC::refreshCount() {
    numberOfTags_ = static_cast<int>(LabelTagManager::shared().tagsForDisplay().size());
    description_->setText(
        QStringLiteral("Clear the cache of known tags. There are %1 tag(s) in the cache.").arg(numberOfTags_));
}

void UtilitiesSettingsVC::clearAction() {
    auto& manager = LabelTagManager::shared();
    manager.clearCache();
    manager.save();
    // The count is read back from the manager instead of being set to 0, so the text shows what
    // the cache then holds.
    refreshCount();
}

}  // namespace corvix
