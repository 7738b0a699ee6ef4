#pragma once
// Fixtures shared by the result-model tests: search results for files of a
// temporary folder, a view and a window owner that record what the model tells
// them, and a content search that reads files for its words.

#include "Corvix/Language/Command.h"
#include "Corvix/results/NodeQuery.h"
#include "Corvix/results/UINodeModel.h"
#include "Corvix/search/SearchResult.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::testing {

// A search result for an item at `path`, with the item's size (0 for folders).
corvix::SearchResult resultFor(const std::filesystem::path& path, bool isDirectory = false);
corvix::UINodePtr nodeFor(const std::filesystem::path& path, bool isDirectory = false);
// A search result for `path` with the given size, the disk not read.
corvix::SearchResult resultAt(const std::string& path, bool isDirectory = false, std::uint64_t size = 0);

std::vector<std::string> namesOf(const std::vector<corvix::UINodePtr>& nodes);

// A view of a model: counts displayChanged(), records reloaded rows.
class RecordingView : public corvix::UINodeModelDelegate {
public:
    void displayChanged() override { ++displayChanges; }
    void reloadNode(const corvix::UINodePtr& node) override { reloaded.push_back(node); }
    int displayChanges = 0;
    std::vector<corvix::UINodePtr> reloaded;
};

class RecordingProgress : public corvix::UINodeModelProgressView {
public:
    void startUIUpdateProgress() override { ++starts; }
    void stopUIUpdateProgress() override { ++stops; }
    int starts = 0;
    int stops = 0;
};

// A window owner with a settable query; records selection sums.
class RecordingOwner : public corvix::UINodeSelectionDelegate {
public:
    std::vector<corvix::UINodePtr> relevantItems() const override { return {}; }
    void refreshSelection() override {}
    void selectionSizeCalculated(int itemCount, std::uint64_t totalBytes) override {
        sums.push_back({itemCount, totalBytes});
    }
    std::shared_ptr<const corvix::NodeQuery> currentQuery() const override { return query; }
    std::shared_ptr<corvix::UINodeModelProgressView> progressView() const override { return progress; }

    std::shared_ptr<const corvix::NodeQuery> query;
    std::shared_ptr<RecordingProgress> progress = std::make_shared<RecordingProgress>();
    std::vector<std::pair<int, std::uint64_t>> sums;
};

// A model with a recording view and owner, made afresh for each test.
class ModelFixture : public ::testing::Test {
protected:
    ModelFixture()
        : model(corvix::UINodeModel::make()),
          view(std::make_shared<RecordingView>()),
          owner(std::make_shared<RecordingOwner>()) {
        model->addDelegate(view);
        model->setSelectionDelegate(owner);
    }

    std::shared_ptr<corvix::UINodeModel> model;
    std::shared_ptr<RecordingView> view;
    std::shared_ptr<RecordingOwner> owner;
};

// A content search for plain words in plain-text files: every line holding
// one of the words is a summary line, the rank counts the lines. A result from
// an engine that knows only that a file matches is accepted unread, as the
// real content search does. Counts the files it reads.
class LineSearchCommand : public corvix::Command {
public:
    explicit LineSearchCommand(std::vector<std::string> words, std::shared_ptr<std::atomic<int>> reads = nullptr);
    corvix::CommandApplyResult commandImpApply(corvix::SearchResult& result, corvix::SearchDataSourceDelegate*,
                                               const corvix::QueryContainer&) override;
    // What commandImpApply does, without a parsed query.
    corvix::CommandApplyResult search(corvix::SearchResult& result) const;
    std::string commandToString() const override { return "contains"; }
    std::string commandExample() const override { return "contains **word**"; }
    bool isReplaceableWith(const corvix::Command&) const override { return true; }
    std::shared_ptr<corvix::Command> copy() const override;
    std::optional<corvix::AvailableHelpFileNames> helpFileName() const override { return std::nullopt; }
    std::string debugDescription() const override { return "LineSearchCommand"; }

    std::vector<std::string> words;
    std::shared_ptr<std::atomic<int>> reads;
    // Called before each file is read (to hold a check while a test looks on).
    std::shared_ptr<std::function<void()>> beforeRead;
};

// A query holding a content search for `words`.
std::shared_ptr<corvix::NodeQuery> contentQuery(std::vector<std::string> words,
                                                std::shared_ptr<std::atomic<int>> reads = nullptr);

}  // namespace quorvel::testing
