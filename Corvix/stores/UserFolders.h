#pragma once
// The user's own folders of a kind, from the XDG user-dirs settings (so a
// localised "Téléchargements" is found too), through QtCore. Kept apart from
// FavoriteFolders so that a program reaches QtCore only when it first asks
// (quorvel-find loads them from a module beside it). Any thread.

#include <string>

namespace corvix {

// The folder's path; empty when it cannot be decided.
std::string userDownloadsFolder();
std::string userDesktopFolder();

}  // namespace corvix
