// Copying a file's contents (its text, or its picture) to the clipboard
// through the text-extraction service, with an activity entry that shows the
// progress and cancels the extraction.
#include "Corvix/querywindow/QueryWindowContentController.h"

#include "Corvix/core/ActivityItem.h"
#include "Corvix/textextraction/WordsiftCommunications.h"
#include "Corvix/textextraction/WordsiftXPC.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/Alert.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QWidget>

#include <atomic>

namespace corvix {
namespace {

std::atomic<int> copiesRunning{0};

constexpr const char* kCopyFailedText = "The contents of “%1” could not be copied.";
constexpr const char* kNothingToCopyText = "The file has no text or picture that could be read.";

// Main thread. Answers why nothing was written, or nothing when the clipboard now holds the contents.
std::optional<std::string> writeToClipboard(const std::optional<CopyContentsImportsResult>& result) {
    if (!result) return std::string("The text-extraction service gave an answer that could not be read.");
    if (result->error()) {
        const auto& error = *result->error();
        return error.localizedDescription().empty() ? std::string(error.what()) : error.localizedDescription();
    }
    QImage picture;
    if (result->image()) {
        const auto& bytes = *result->image();
        picture.loadFromData(bytes.data(), int(bytes.size()));
    }
    if (!result->text() && picture.isNull()) return std::string(kNothingToCopyText);
    auto* data = new QMimeData;  // the clipboard takes it over
    if (result->text()) data->setText(QString::fromStdString(*result->text()));
    if (!picture.isNull()) data->setImageData(picture);
    QGuiApplication::clipboard()->setMimeData(data);
    return std::nullopt;
}

}  // namespace

int QueryWindowContentController::copyContentsRunning() { return copiesRunning.load(); }

void QueryWindowContentController::copyContents(const platform::URL& file, bool useOCR) {
    const std::string name = file.lastPathComponent();
    auto activity = ActivityItem::make(std::nullopt, "Copying contents of \"" + name + "\"...", "Copied", "",
                                       ActivityItem::Image::clipboard, true);
    activity->setCurrentItemTarget(file);
    activity->setCancelFunc([file](ActivityItem&) {
        WordsiftCommunications::shared().setCancel(WordsiftCommunications::PackedCancel::Message::cancelFile, file);
    });

    ++copiesRunning;
    // One queue per copy; it is let go on the main thread once its job ended.
    auto queue = std::make_shared<std::shared_ptr<platform::OperationQueue>>(
        std::make_shared<platform::OperationQueue>("copyContents", 1));
    QPointer<QWidget> parent = window();
    (*queue)->addOperation([queue, activity, file, useOCR, name, parent] {
        std::optional<CopyContentsImportsResult> result;
        WordsiftXPC::shared().copyContentsToClipboardImporter(
            file, useOCR,
            [activity](float percentage) {
                platform::DispatchQueue::main().async([activity, percentage] {
                    activity->setCurrentItemPercentage(percentage);
                    activity->save();
                });
            },
            [&result](const CopyContentsImportsResult& answer) { result = answer; });
        platform::DispatchQueue::main().async([queue, activity, result = std::move(result), name, parent] {
            const bool cancelled = activity->hasCanceled();
            activity->remove();
            // A cancelled copy leaves the clipboard as it was and needs no word.
            if (!cancelled) {
                if (auto failure = writeToClipboard(result)) {
                    platform::showErrorAlert(QString(kCopyFailedText).arg(QString::fromStdString(name)).toStdString(),
                                             *failure, parent);
                }
            }
            queue->reset();
            --copiesRunning;
        });
    });
}

}  // namespace corvix
