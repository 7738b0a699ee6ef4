/*
 * Builds a column of check boxes from a fixed table and ties them to the stored settings. A click
 * writes the setting and posts the change; viewWillAppear() goes the other way, from the settings
 * to the boxes. Each box carries its setting's key as its object name, which is how
 * viewWillAppear() finds the value to show.
 */
#include "Corvix/app/SidebarPreferencesVC.h"

#include "Corvix/core/PreferenceKeys.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include <array>

namespace corvix {
namespace {

struct Section {
    Preferences::Keys key;
    const char* title;
};

// The boxes appear in this order; a further section needs only a new entry here to get its box.
constexpr std::array kSections{
    Section{Preferences::Keys::sidebarShouldShowSavedSearches, "Saved Searches"},
    Section{Preferences::Keys::sidebarShouldShowChanged, "Recently Changed"},
    Section{Preferences::Keys::sidebarShouldShowDownloads, "Downloads"},
    Section{Preferences::Keys::sidebarShouldShowQuickFolders, "Favorite Folders"},
    Section{Preferences::Keys::sidebarShouldShowHistory, "History"},
    Section{Preferences::Keys::sidebarShouldShowPopular, "Popular Folders"},
};

}  // namespace

SidebarPreferencesVC::SidebarPreferencesVC(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SidebarPreferencesVC"));
    setToolTip(QString::fromUtf8(kTitle));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Sections shown in the sidebar of search windows:"), this);
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);
    for (const auto& section : kSections) {
        const std::string key(Preferences::keyName(section.key));
        auto* control = new QCheckBox(QString::fromUtf8(section.title), this);
        control->setObjectName(QString::fromStdString(key));
        // The clicked signal comes from a click and not from setChecked(), so showing the stored
        // values never writes them back. The key is copied because the loop's string is gone by
        // then.
        QObject::connect(control, &QCheckBox::clicked, this, [key](bool on) {
            Preferences::defaults().set(key, on);
            Preferences::PostDidChangeNotification();
        });
        layout->addWidget(control);
        switches_.push_back(control);
    }
    layout->addStretch(1);
    viewWillAppear();
}

void SidebarPreferencesVC::viewWillAppear() {
    for (auto* control : switches_) {
        const QSignalBlocker quiet(control);
        control->setChecked(Preferences::defaults().boolForKey(control->objectName().toStdString()));
    }
}

}  // namespace corvix
