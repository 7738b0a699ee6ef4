#pragma once
// Which applications the desktop associates with a MIME type, by the desktop
// entries of the "applications" folders and the mimeapps.list and
// mimeinfo.cache files, the way freedesktop desktops decide it. The files are
// read again only when one of them changed (or appeared, or went away).
// Widget-free; the calls of one registry are serialised by a lock.

#include "platform/desktop/DesktopEntry.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::desktop {

// Where the registry looks, in precedence order (the first wins).
struct DesktopFolders {
    std::vector<std::filesystem::path> configFolders;  // $XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS
    std::vector<std::filesystem::path> dataFolders;    // $XDG_DATA_HOME, then $XDG_DATA_DIRS
    std::vector<std::string> currentDesktops;          // $XDG_CURRENT_DESKTOP, lower-case

    // From the environment, with the defaults of the base-directory rules for
    // unset or empty variables.
    static DesktopFolders fromEnvironment();
    bool operator==(const DesktopFolders&) const = default;
};

class ApplicationRegistry {
public:
    explicit ApplicationRegistry(DesktopFolders folders);

    // The registry of this process's environment; a change of the XDG
    // variables is noticed at the next call.
    static ApplicationRegistry& shared();

    // The application that opens files of `mimeType` by default: the first
    // installed default of the mimeapps.list files (desktop-specific files
    // before general ones), else the most preferred associated application;
    // the type's parents are asked when the type itself has none. Answers
    // nothing when no application is associated.
    std::optional<DesktopEntry> defaultApplication(const std::string& mimeType);

    // Every application associated with `mimeType` or one of its parent types,
    // most preferred first, each once; removed associations are left out.
    std::vector<DesktopEntry> applicationsFor(const std::string& mimeType);

    // The installed entry of that desktop file ID, if any.
    std::optional<DesktopEntry> entry(const std::string& desktopId);

    // How often the files were read (tests check that unchanged files are not).
    int loadCount() const;

private:
    struct Associations {
        std::vector<std::string> defaults;
        std::vector<std::string> added;
        std::vector<std::string> removed;
    };
    // One mimeapps.list: MIME type -> its groups' desktop IDs.
    using MimeAppsFile = std::map<std::string, Associations>;
    struct FileStamp {
        std::string path;
        long long modified = 0;
        long long size = -1;  // -1: absent
        bool operator==(const FileStamp&) const = default;
    };

    void refreshIfChanged();
    std::vector<FileStamp> stamps() const;
    std::vector<std::filesystem::path> mimeAppsFiles() const;
    void load();
    std::vector<std::string> typeAndParents(const std::string& mimeType) const;
    std::vector<std::string> associatedIds(const std::string& mimeType) const;
    // The installed defaults the lists name for the type, first choice first.
    std::vector<std::string> installedDefaults(const std::string& mimeType) const;
    std::optional<std::string> defaultId(const std::string& mimeType) const;

    DesktopFolders folders_;
    mutable std::mutex mutex_;
    std::vector<FileStamp> loadedStamps_;
    bool loaded_ = false;
    int loadCount_ = 0;
    std::map<std::string, DesktopEntry> entries_;              // by desktop ID, the first folder's
    std::vector<MimeAppsFile> mimeApps_;                       // in precedence order
    // Per MIME type: IDs from each folder's mimeinfo.cache and entries, folder by folder.
    std::map<std::string, std::vector<std::string>> installedAssociations_;
};

}  // namespace platform::desktop
