#pragma once
// What a start of the program asks for, read from its command line. The desktop
// starts "quorvel %u" for a `quorvel:` link (the x-scheme-handler/quorvel entry)
// and plain "quorvel" from its menus; the Services entries of other systems are
// command-line options here:
//
//   quorvel [quorvel:LINK | FILE ...]
//   quorvel --search-text TEXT          search for the text
//   quorvel --search-inside FOLDER ...  search inside the folders
//   quorvel --advanced-info FILE ...    show the advanced information of the files
//
// A `quorvel:` link that holds no search (anything but items after the colon
// or after "//host/path", as "quorvel:garbage") is refused with a reason.
//
// When a copy of the program is already running, the arguments travel to it (as
// `toMessage()`) and the new process ends; the running one reads them with
// parse() again.

#include "platform/xpc/Value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvix {

struct LaunchRequest {
    enum class Kind {
        openLink,      // a `quorvel:` link: search in a search window
        searchText,    // --search-text
        searchInside,  // --search-inside
        advancedInfo,  // --advanced-info
        openFiles,     // files handed to the program: opened with their default application
    };
    Kind kind;
    std::string text;                        // the link, or the text to search for
    std::vector<std::filesystem::path> paths;  // absolute, for the last three kinds

    bool operator==(const LaunchRequest&) const = default;

    struct Error {
        std::string message;  // for the user, one line
    };

    // Reads the arguments after the program name. Relative paths are taken from
    // `workingDirectory`; without one a relative path is an error (a message from
    // another process carries absolute paths only). "file://" URLs are accepted as
    // paths. No arguments give no requests: a plain start. A file or folder named
    // again for the same kind of request, in any spelling or through a symbolic
    // link, counts once (where it is first named); a request left without paths
    // by that is dropped.
    static std::variant<std::vector<LaunchRequest>, Error> parse(
        const std::vector<std::string>& arguments, const std::optional<std::filesystem::path>& workingDirectory);

    // The message a later process sends to the running one: {"arguments": [...]}
    // with every path made absolute.
    static platform::xpc::Value toMessage(const std::vector<LaunchRequest>& requests);
    // The requests of such a message; an error for anything else.
    static std::variant<std::vector<LaunchRequest>, Error> fromMessage(const platform::xpc::Value& message);

    // The arguments that ask for these requests (the inverse of parse()).
    static std::vector<std::string> arguments(const std::vector<LaunchRequest>& requests);

    // Why a request cannot be carried out as asked: a path that does not exist
    // (or, for --search-inside, is no folder), said as "PATH: reason"; none when
    // every path is there. Asked before a request is handed to a running copy,
    // which could only drop it unseen.
    static std::optional<Error> unavailablePath(const std::vector<LaunchRequest>& requests);

    static constexpr const char* kUsage =
        "usage: quorvel [quorvel:LINK | FILE ...]\n"
        "       quorvel --search-text TEXT\n"
        "       quorvel --search-inside FOLDER ...\n"
        "       quorvel --advanced-info FILE ...\n"
        "       quorvel --help | --version\n";
    // --help: the usage and what each request does.
    static constexpr const char* kHelp =
        "Quorvel searches this computer's files by name, kind, date, size and content.\n"
        "\n"
        "usage: quorvel [quorvel:LINK | FILE ...]\n"
        "       quorvel --search-text TEXT\n"
        "       quorvel --search-inside FOLDER ...\n"
        "       quorvel --advanced-info FILE ...\n"
        "       quorvel --help | --version\n"
        "\n"
        "  (nothing)                  open a search window\n"
        "  quorvel:LINK               run the link's search in a search window,\n"
        "                             as quorvel:?q=invoice&location=NAME\n"
        "  FILE ...                   open each file with its default application\n"
        "                             (a program or script is shown in the file manager instead)\n"
        "  --search-text TEXT         search for TEXT in a search window\n"
        "  --search-inside FOLDER ... search inside the folders in a search window\n"
        "  --advanced-info FILE ...   show the advanced information of the files (hashes, read speed)\n"
        "  --help                     show this text\n"
        "  --version                  print the version\n"
        "\n"
        "Only one Quorvel runs per user: while one is running, a later start hands\n"
        "its request to it and ends.\n";
};

}  // namespace corvix
