/*
 * Builds a check box for each entry of kVisibilityMenuItems and uses the box's object name as its
 * preference key, so the toggle handler and viewWillAppear reach the same setting without a
 * separate table.
 */
#include "Corvix/results/views/ColumnsVC.h"

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/views/ResultColumns.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace corvix {

ColumnsVC::ColumnsVC(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ColumnsVC"));
    setToolTip(QString::fromUtf8(kTitle));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Columns shown in the result list:"), this);
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);
    for (const auto& item : kVisibilityMenuItems) {
        auto* box = new QCheckBox(QString::fromUtf8(item.title.data(), static_cast<int>(item.title.size())), this);
        const std::string key = std::string(item.identifier) + "IsVisible";
        box->setObjectName(QString::fromStdString(key));
        connect(box, &QCheckBox::toggled, this, [key](bool visible) {
            // Returns when the stored value already matches, so a toggle that changes nothing
            // causes no write and no notification.
            if (Preferences::defaults().boolForKey(key) == visible) return;
            Preferences::defaults().set(key, visible);
            Preferences::PostDidChangeNotification();
        });
        layout->addWidget(box);
        checkBoxes_.push_back(box);
    }
    layout->addStretch(1);
    viewWillAppear();
}

void ColumnsVC::viewWillAppear() {
    for (auto* box : checkBoxes_) {
        // Blocks toggled while the stored value is loaded, so refreshing the pane neither writes
        // settings nor posts notifications.
        const QSignalBlocker quiet(box);
        box->setChecked(Preferences::defaults().boolForKey(box->objectName().toStdString()));
    }
}

}  // namespace corvix
