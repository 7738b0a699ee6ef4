#pragma once
// The menus over the saved searches and the groups, and the small window that
// manages the saved searches. GUI thread.

#include "Corvix/stores/SavedSearches.h"
#include "Corvix/search/SearchLocation.h"

#include <functional>
#include <optional>
#include <string>

class QMenu;
class QWidget;

namespace corvix {

// Replaces the entries that follow the menu's fixed items (those before the
// first entry made here) with one entry per saved search, in menu order (by
// name); choosing one calls `choose` with it.
void fillSavedSearchesMenu(QMenu& menu, std::function<void(const SavedSearchItem&)> choose);

// One entry per group of the default group store, in the store's order;
// choosing one calls `choose` with the group's location.
void fillGroupsMenu(QMenu& menu, std::function<void(const std::string& title, const SearchLocation&)> choose);

// Opens (or brings forward) the window that lists the saved searches, where
// they are renamed in place and deleted after a question.
void showSavedSearchesManageWindow(QWidget* parent);
// The open management window, or null (tests).
QWidget* savedSearchesManageWindow();

// Why `name` (trimmed) cannot name a saved search: empty, or the name of a
// saved search other than the one with id `exceptId`. None when it can.
std::optional<std::string> savedSearchNameProblem(const std::string& name, const std::string& exceptId = {});
// Trims blanks and line breaks from both ends.
std::string trimmedSavedSearchName(const std::string& name);

}  // namespace corvix
