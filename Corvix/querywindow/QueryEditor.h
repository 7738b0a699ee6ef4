#pragma once
// The query editor: a sheet over a search window in which each recognised
// command of the query is one editable row. An edit is taken over only when
// the rebuilt text still parses into as many commands; OK puts the text into
// the query field without searching, Cancel drops every edit. GUI thread.

#include "Corvix/Language/QueryContainer.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLineEdit;

namespace corvix {

struct QueryEditor {
    // The query text rebuilt from the query's words before the colon (or
    // `preColonOverride`) and the given command texts: "words : one two".
    static std::string serialize(const QueryContainer& from, const std::vector<std::string>& commandTexts,
                                 const std::optional<std::string>& preColonOverride = std::nullopt);
    // The words before the first colon of the query's text, trimmed.
    static std::string textBeforeColon(const QueryContainer& query);
};

class QueryEditorSheet final : public QDialog {
public:
    // `onAccept` receives the edited query's text.
    QueryEditorSheet(const std::string& queryText, std::function<void(const std::string&)> onAccept,
                     QWidget* parent = nullptr);

    // The query as edited so far.
    const QueryContainer& query() const { return *query_; }
    // A row's text changed: the rebuilt query replaces the current one when it
    // keeps the number of commands. Answers whether it did.
    bool rowDidChange(std::size_t row, const std::string& text);
    std::vector<QLineEdit*> rows() const { return rows_; }
    // The command rows beneath the text rows, one per criterion; an edit in one
    // rewrites its criterion's text.
    std::vector<QWidget*> editorRows() const { return editorRows_; }

private:
    std::shared_ptr<const QueryContainer> query_;
    std::vector<std::string> commandTexts_;
    std::vector<QLineEdit*> rows_;
    std::vector<QWidget*> editorRows_;
};

}  // namespace corvix
