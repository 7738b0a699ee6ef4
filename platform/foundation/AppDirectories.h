#pragma once
// The user's XDG base folders and the program's own folders inside them. Every
// one can be moved by its environment variable, so tests run in a temporary home.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace platform::xdg {

std::filesystem::path homeDirectory();   // $HOME if absolute, else the password entry, else "/"
std::filesystem::path configHome();      // $XDG_CONFIG_HOME, else ~/.config
std::filesystem::path cacheHome();       // $XDG_CACHE_HOME, else ~/.cache
std::filesystem::path dataHome();        // $XDG_DATA_HOME, else ~/.local/share
std::filesystem::path runtimeDirectory();  // $XDG_RUNTIME_DIR, else the cache home

// <base>/com.tavistrand.Quorvel, created (mode 0700) when missing. Throws
// std::filesystem::filesystem_error when it cannot be created.
std::filesystem::path applicationFolder(const std::filesystem::path& base);

// Creates the folder and its missing parents; new folders get `mode`.
bool createDirectories(const std::filesystem::path& path, unsigned mode, std::error_code& error);

}  // namespace platform::xdg
