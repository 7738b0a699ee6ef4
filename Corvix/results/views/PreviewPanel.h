#pragma once
// The program's one preview window, in place of the other platform's Quick
// Look panel: a tool window that shows the current item of its data source (a
// picture, the start of its text, or its icon and name), follows the data
// source when asked to reload, and hands the keys pressed in it back to the
// data source (the results), so arrow keys move the selection and Space closes
// it. Contents are read on a worker thread; a reply for an item no longer
// shown is dropped. GUI thread.

#include "Corvix/results/views/PreviewContent.h"
#include "platform/foundation/URL.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace platform {
class OperationQueue;
}

namespace corvix {

// What the panel shows: the items (file URLs) and where its keys go.
class PreviewPanelDataSource {
public:
    virtual ~PreviewPanelDataSource() = default;
    virtual int numberOfPreviewItems() const = 0;
    virtual platform::URL previewItem(int index) const = 0;
    // A key pressed in the panel.
    virtual void previewPanelHandleKey(QKeyEvent& event) = 0;
};

class PreviewPanel : public QWidget {
public:
    static constexpr QSize kPictureSize{720, 720};

    // The panel, made on first use.
    static PreviewPanel& shared();
    // The panel when it was made, else null (never makes it).
    static PreviewPanel* sharedIfMade();
    // The end of the run: the panel (and the read it may have under way) goes
    // while the application object still exists. sharedIfMade() is null after.
    static void releaseShared();
    explicit PreviewPanel(QWidget* parent = nullptr);
    ~PreviewPanel() override;

    // The data source; not owned. A data source that goes away clears itself.
    PreviewPanelDataSource* dataSource() const { return dataSource_; }
    void setDataSource(PreviewPanelDataSource* dataSource);
    // Sets the text source contents are read with (tests); the extraction client by default.
    void setTextSource(PreviewContentLoader::TextSource textSource) { textSource_ = std::move(textSource); }

    // Shows or hides the panel.
    void toggle();
    // Reads the data source's items again and shows the first.
    void reloadData();
    // The item shown (or being read), and whether its contents arrived.
    std::optional<platform::URL> currentItem() const { return currentItem_; }
    bool isLoaded() const { return loaded_; }
    const PreviewContent& content() const { return content_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void show(const PreviewContent& content);

    PreviewPanelDataSource* dataSource_ = nullptr;
    PreviewContentLoader::TextSource textSource_;
    std::optional<platform::URL> currentItem_;
    bool loaded_ = false;
    PreviewContent content_;
    std::uint64_t generation_ = 0;
    QStackedWidget* pages_ = nullptr;
    QLabel* picture_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* facts_ = nullptr;  // under the icon: the kind of file and its size
    QLabel* name_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<platform::OperationQueue> loadQueue_;
};

// The owners of result lists: Space and the preview commands toggle the
// panel over their items; a selection change reloads it when it is shown.
class QuicklookSupporter : public PreviewPanelDataSource {
public:
    ~QuicklookSupporter() override;
    // Shows the panel over this owner's items, or hides it when shown.
    void showQuickLookPanel();
    // Reloads the panel when it is shown over this owner's items.
    void quicklookReloadIfVisible();
};

}  // namespace corvix
