#pragma once
// The command line of quorvel-find: the mode, its query words, the options of
// a search, and the options that fix the clock and the time zone, so that date
// phrases read the same on every run.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::tools {

// Exit statuses shared by every mode.
inline constexpr int kExitSuccess = 0;
// The answer is incomplete: some folders could not be listed, the contents of
// some files could not be read, or a filter (a regular expression at its
// limits) could not decide some items.
inline constexpr int kExitIncomplete = 1;
// Some command words were not recognised, or a command cannot be decided on
// this computer (the query is then not searched).
inline constexpr int kExitUnrecognisedWords = 2;
inline constexpr int kExitUsage = 64;             // the command line was not understood

// Without --explain, --peer, --help or --version the query is searched.
enum class DriverMode { search, explain, peer, help, version };

// --peer: play a paired device against the computers found on the network.
struct PeerOptions {
    std::string clientUUID;                  // --client-uuid: the device's identity
    std::string token;                       // --token: the token it was given at pairing
    std::vector<std::string> services;       // --service NAME (repeatable): wait for these; default any found
    std::size_t expectServices = 1;          // --expect N: how many services to wait for
    double browseSeconds = 20;               // --browse-timeout SECONDS
    std::optional<std::string> download;     // --download NAME: fetch the found file of this name
    std::optional<std::string> outFolder;    // --out FOLDER: where downloads are kept
    // --in PATH or --in SERVICE=PATH (repeatable): search these folders of every
    // computer, or of the one named, instead of all the disks it offers.
    std::vector<std::string> folders;
};

struct DriverOptions {
    DriverMode mode = DriverMode::help;
    std::vector<std::string> queryWords;  // joined by blanks into the query text
    // Search mode: the folders to search (--in, repeatable), whether system and
    // invisible items count (--hidden), JSON lines (--json), a result limit (--limit).
    std::vector<std::string> folders;
    bool hidden = false;
    bool json = false;
    std::optional<std::size_t> limit;
    bool log = false;                     // --log: the program's log lines on standard error
    std::optional<std::string> now;       // ISO-8601, as given
    std::optional<std::string> timeZone;  // a zone identifier, as given
    PeerOptions peer;
};

// The options of an argument list (without the program name); an error text
// when they cannot be read.
std::variant<DriverOptions, std::string> parseDriverOptions(const std::vector<std::string>& arguments);

// The usage text.
std::string driverUsage();
// What a command line that is not understood gets on standard error: the
// reason and where to read more, on two short lines.
std::string usageErrorText(const std::string& reason);

// Makes --tz the default time zone and --now the clock for the rest of the
// run; an error text for an unknown zone or an unreadable time. The time is
// read in the zone given (after --tz) unless it names its own offset.
std::optional<std::string> applyClockAndZone(const DriverOptions& options);

// An ISO-8601 time: YYYY-MM-DD, optionally followed by THH:MM[:SS[.fraction]]
// and Z or an offset ±HH:MM; without an offset, in the default time zone.
std::optional<std::chrono::system_clock::time_point> parseISO8601(const std::string& text);

}  // namespace quorvel::tools
