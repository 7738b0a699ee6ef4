/*
 * Keeps the edited query and the typed excluded words as two separate fields. An edit parses the
 * query's text, lets a short-lived editor change it and stores the result, which notifies the
 * observer.
 */
#include "Corvix/queryediting/QueryViewModel.h"

#include "Corvix/queryediting/QueryEditor.h"

namespace corvix {

QueryViewModel::QueryViewModel(QueryContainer query)
    : query_(std::move(query)), excludeText_(query_.searchWordsWithMinusString()) {}

void QueryViewModel::setQuery(QueryContainer query) {
    query_ = std::move(query);
    announce();
}

void QueryViewModel::setExcludeText(std::string text) {
    // Setting the same text again stays silent, so an observer that writes the text back does not
    // cause an endless round.
    if (text == excludeText_) return;
    excludeText_ = std::move(text);
    announce();
}

void QueryViewModel::changedSearchText(std::string_view text) {
    QueryEditor editor(QueryEditor::parse(query_.baseString()));
    editor.replaceSearchWords(text);
    setQuery(editor.current());
}

void QueryViewModel::changedExcludeText(std::string_view text) {
    QueryEditor editor(QueryEditor::parse(query_.baseString()));
    editor.replaceNotWords(text);
    setQuery(editor.current());
}

}  // namespace corvix
