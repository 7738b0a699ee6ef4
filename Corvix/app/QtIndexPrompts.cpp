/*
 * Turns each prompt request into a Qt dialog parented to the active window and runs it with
 * exec(), so a call returns only after the user has answered. An empty optional means no answer:
 * the dialog was cancelled, or closed without one of the listed buttons. Text crosses between
 * std::string and QString as UTF-8.
 */
#include "Corvix/app/QtIndexPrompts.h"

#include "platform/ui/PlainMessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>

#include <filesystem>
#include <vector>

namespace corvix {

std::optional<std::size_t> QtIndexPrompts::runAlert(const Alert& alert) {
    platform::PlainMessageBox box(QMessageBox::Warning, QStringLiteral("Quorvel"),
                                  QString::fromStdString(alert.messageText), QMessageBox::NoButton,
                                  QApplication::activeWindow());
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    std::vector<QAbstractButton*> buttons;
    for (const auto& title : alert.buttons) {
        // The first title gets AcceptRole, the later ones RejectRole. Qt may place buttons by
        // role, so the answer is found by comparing pointers, not by position on screen.
        buttons.push_back(box.addButton(QString::fromStdString(title),
                                        buttons.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    }
    if (!buttons.empty()) box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    box.exec();
    // The result is the title's position in alert.buttons: of two titles, clicking the second
    // gives 1.
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        if (box.clickedButton() == buttons[index]) return index;
    }
    return std::nullopt;
}

std::optional<platform::URL> QtIndexPrompts::chooseFolder(const FolderChoice& choice) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    if (choice.directory) dialog.setDirectory(QString::fromStdString(choice.directory->path()));
    if (!choice.prompt.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(choice.prompt));
    // An accepted dialog with an empty selection also counts as no choice, which keeps front()
    // below valid.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return platform::URL::fileURL(dialog.selectedFiles().front().toStdString(), true);
}

std::optional<platform::URL> QtIndexPrompts::chooseSaveLocation(const SaveChoice& choice) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(QDir::home());
    QStringList filters;
    // The patterns end up in one filter: "csv" and "txt" become "*.csv *.txt".
    for (const auto& extension : choice.allowedExtensions) filters << QStringLiteral("*.") + QString::fromStdString(extension);
    if (!filters.isEmpty()) {
        dialog.setNameFilter(filters.join(' '));
        dialog.setDefaultSuffix(QString::fromStdString(choice.allowedExtensions.front()));
    }
    const std::string suggested =
        choice.suggestedName + (choice.allowedExtensions.empty() ? "" : "." + choice.allowedExtensions.front());
    dialog.selectFile(QString::fromStdString(suggested));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    std::filesystem::path chosen = dialog.selectedFiles().front().toStdString();
    // The default suffix is added only to names that have none, so the extension is compared
    // again: with "csv" first, "report.txt" becomes "report.txt.csv".
    if (!choice.allowedExtensions.empty() && chosen.extension() != "." + choice.allowedExtensions.front()) {
        chosen += "." + choice.allowedExtensions.front();
    }
    return platform::URL::fileURL(chosen.string(), false);
}

}  // namespace corvix
