#include "Corvix/querywindow/MailAccessAdvice.h"

#include "Corvix/commands/MailSearchCommand.h"
#include "Corvix/core/PreferenceKeys.h"
#include "platform/ui/PlainMessageBox.h"

#include <QApplication>
#include <QCheckBox>

#include <mutex>

namespace corvix {

void installMailAccessAdvice() {
    static std::once_flag once;
    std::call_once(once, [] {
        MailSearchDataSource::setNoMailAccessPresenter(
            [](const std::string& folder) { showMailAccessAdvice(folder, QApplication::activeWindow()); });
    });
}

void showMailAccessAdvice(const std::string& folder, QWidget* parent) {
    auto& defaults = Preferences::defaults();
    if (defaults.boolForKey(MailSearchDataSource::kShownAdviceKey)) return;
    platform::PlainMessageBox box(
        QMessageBox::Critical, "Mail Search", kMailAccessMessage,
        QMessageBox::Ok, parent);
    box.setObjectName("mailAccessAdvice");
    box.setInformativeText(QString::fromStdString(
        "Quorvel looks for mail messages (maildir folders, .eml and .emlx files) in\n" + folder +
        "\n\nMake sure this folder exists and that you may read it, for example with:\nchmod u+rx \"" + folder +
        "\"\n\nThe mail folder is the \"" + MailSearchDataSource::kMailFolderKey + "\" setting."));
    auto* suppress = new QCheckBox("Do not show this message again", &box);
    suppress->setObjectName("mailAccessAdviceSuppression");
    box.setCheckBox(suppress);
    box.exec();
    if (suppress->isChecked()) defaults.set(MailSearchDataSource::kShownAdviceKey, platform::PropertyValue(true));
}

}  // namespace corvix
