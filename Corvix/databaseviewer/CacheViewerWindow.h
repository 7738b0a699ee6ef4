#pragma once
// The Cache Viewer: one window that browses one content index at a time, by the
// names of the files and folders it records or by the words of their contents,
// and lists where the selected entry occurs. At most one is open; closing it
// drops all its state, so the next show() starts afresh. Main thread.

#include "Corvix/databaseviewer/CacheSectionModel.h"
#include "Corvix/databaseviewer/CacheViewerLists.h"
#include "platform/foundation/NotificationCenter.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTreeView;

namespace corvix {

class CacheViewerWindow : public QWidget {
public:
    enum class DisplayKind { filesFolders, words };

    // Opens the window, or brings the open one to the front unchanged.
    static void show();
    static CacheViewerWindow* shared();

    ~CacheViewerWindow() override;

    // ---- For the window's own controls, and tests.
    QComboBox* cacheMenu() const { return cacheMenu_; }
    QComboBox* kindMenu() const { return kindMenu_; }
    QComboBox* modeMenu() const { return modeMenu_; }
    QLineEdit* filterField() const { return filterField_; }
    QTreeView* entryList() const { return entryList_; }
    QTreeView* pathList() const { return pathList_; }
    QLabel* statusLine() const { return statusLine_; }
    CacheSectionModel& shownModel();
    const std::optional<platform::UUID>& selectedCacheID() const { return selectedCacheID_; }
    bool isLoading() const { return loadingCount_ > 0; }
    std::string statusText() const;

    void selectCache(std::optional<platform::UUID> id);
    void setDisplayKind(DisplayKind kind);
    void setSearchMode(CacheViewerSearchMode mode);
    // Return in the filter field.
    void commitSearchText();
    // The paths the menu's actions act on for a menu opened on `row`: the selected
    // rows, or that row alone when it is not among them.
    std::vector<FSPathItem> menuTargets(int row) const;
    void showInFileManager(const std::vector<FSPathItem>& targets) const;
    void copyPaths(const std::vector<FSPathItem>& targets) const;

private:
    CacheViewerWindow();

    std::shared_ptr<ContentIndex> selectedCache() const;
    void refreshCaches();
    void commonUpdate();
    void setLoading(bool loading);
    void modelDidChange(CacheSectionModel& model, CacheSectionModel::Change change);
    void showEntries();
    void updateStatus();
    void rebuildCacheMenu();

    std::vector<std::shared_ptr<ContentIndex>> caches_;
    std::optional<platform::UUID> selectedCacheID_;
    std::string committedSearchText_;
    CacheViewerSearchMode searchMode_ = CacheViewerSearchMode::startsWith;
    DisplayKind displayKind_ = DisplayKind::filesFolders;
    WordsSectionModel wordsModel_;
    FSItemsSectionModel fsModel_;
    EntryListModel wordsList_;
    EntryListModel namesList_;
    PathListModel pathsList_;
    int loadingCount_ = 0;
    std::set<std::string> expandedKeys_;
    bool rebuildingMenu_ = false;

    QComboBox* cacheMenu_;
    QComboBox* kindMenu_;
    QProgressBar* progress_;
    QLineEdit* filterField_;
    QComboBox* modeMenu_;
    QLabel* listTitle_;
    QTreeView* entryList_;
    QTreeView* pathList_;
    QLabel* statusLine_;
    platform::ObserverRegistration preferencesObserver_;
};

}  // namespace corvix
