#pragma once
// The inspector pane of a search window: facts about the window's selection as
// its InspectorViewModel gives them. One item: a preview header, its name, kind
// and size, an information grid (three more rows behind "Show More"), its tags
// and, on request, its digests; several items: their number and total size;
// none: a blank pane. The header shows the item's preview only once the item
// has stayed selected for kPreviewDelay, so moving quickly through a list loads
// no preview for the items passed over; until then the previous preview (or
// the placeholder) stays. The preview is read on a worker thread and dropped
// when another item is shown by the time it arrives. GUI thread.

#include "Corvix/core/Publisher.h"
#include "Corvix/inspector/InspectorViewModel.h"
#include "Corvix/results/views/PreviewContent.h"

#include <QScrollArea>

#include <chrono>
#include <memory>
#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace platform {
class OperationQueue;
}

namespace corvix {

class InspectorView final : public QScrollArea {
public:
    static constexpr int kMinimumWidth = 280;
    static constexpr int kIdealWidth = 320;
    static constexpr int kMaximumWidth = 460;
    static constexpr int kPreviewHeight = 240;
    static constexpr std::chrono::milliseconds kPreviewDelay{150};

    explicit InspectorView(std::shared_ptr<InspectorViewModel> model, QWidget* parent = nullptr);
    ~InspectorView() override;

    // Sets the text source previews are read with (tests); the extraction client by default.
    void setTextSource(PreviewContentLoader::TextSource textSource) { textSource_ = std::move(textSource); }

    // What is shown (tests): "empty", "multiple" or "single".
    QString shownPage() const;
    // The URL the header shows a preview of (or is reading); none for the placeholder.
    const std::optional<platform::URL>& previewURL() const { return previewURL_; }
    // Whether the header's preview has arrived.
    bool isPreviewLoaded() const { return previewLoaded_; }
    bool showsMore() const { return showMore_; }

private:
    void follow();
    void showSingle(const InspectorViewModel::Item& item);
    void rebuildSingle(const InspectorViewModel::Item& item);
    void addHashesSection(QVBoxLayout& column, const InspectorViewModel::Item& item);
    void startPreviewDelay(const platform::URL& url);
    void loadPreview(const platform::URL& url);
    void showPreview(const PreviewContent& content);
    void showPlaceholder();

    std::shared_ptr<InspectorViewModel> model_;
    Subscription subscription_;
    PreviewContentLoader::TextSource textSource_;
    std::unique_ptr<platform::OperationQueue> previewQueue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QStackedWidget* pages_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QWidget* multiplePage_ = nullptr;
    QLabel* multipleCount_ = nullptr;
    QLabel* multipleSize_ = nullptr;
    QWidget* singlePage_ = nullptr;
    QLabel* previewHeader_ = nullptr;
    QWidget* singleBody_ = nullptr;  // rebuilt on every change of the item

    // Kept while the model stays on single items; reset when it leaves them.
    bool showMore_ = false;
    std::optional<platform::URL> previewURL_;
    bool previewLoaded_ = false;
    std::optional<platform::URL> pendingURL_;  // the item the delay runs for
    QTimer* previewTimer_ = nullptr;
    std::uint64_t previewGeneration_ = 0;
};

}  // namespace corvix
