/*
 * Turns the command line of quorvel-find into options and puts the time settings among them into
 * effect. parseDriverOptions reads the words in one pass, then checks combinations that depend on
 * the whole line, and answers either the options or an error text. applyClockAndZone takes those
 * options and replaces the process-wide default time zone and the program's clock, reading the
 * given time with parseISO8601. The zone has to be set before the time is read, because a time
 * without an offset is taken in the default zone.
 */
#include "tools/DriverOptions.h"

#include "platform/foundation/Clock.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <regex>

namespace quorvel::tools {

// The option list here is written by hand, so a new branch in parseDriverOptions needs its own
// line in this text.
std::string driverUsage() {
    return "usage: quorvel-find [--log] [--now ISO-8601] [--tz ZONE] [--in PATH]... [--hidden] [--json] [--limit N] QUERY...\n"
           "       quorvel-find [--log] [--now ISO-8601] [--tz ZONE] --explain QUERY...\n"
           "  QUERY...            search for the query and print each result as it is found\n"
           "  --in PATH           search this folder (again for more; default: the home folder)\n"
           "  --hidden            also search system and invisible items\n"
           "  --json              print each result as its JSON form on one line\n"
           "  --limit N           stop after N results\n"
           "  --explain QUERY...  print the parsed query as one JSON object\n"
           "  --peer --client-uuid UUID --token TOKEN [--service NAME]... [--expect N] [--browse-timeout S]\n"
           "         [--in [SERVICE=]PATH]... [--download NAME --out FOLDER] QUERY...\n"
           "                      as a paired device: find the computers advertising remote search, authorise\n"
           "                      with each, search it for QUERY and print one JSON line per result; with\n"
           "                      --download fetch the result of that file name, check its digests, keep it in FOLDER\n"
           "  --now TIME          read date phrases as if it were TIME (2024-03-05T14:30:00Z)\n"
           "  --tz ZONE           read date phrases in ZONE (Europe/Berlin)\n"
           "  --log               write the program's log lines to standard error (and the log file)\n"
           "  --version           print the program's version\n"
           "  on a terminal, control characters in paths are shown escaped (\\e, \\n, \\xff, \\\\); elsewhere paths are exact\n"
           "exit status: 0 every command word was recognised, every file read and every item decided,\n"
           "             1 incomplete: some folders or files could not be read or some items could not be decided,\n"
           "             2 some command words were not recognised, or a command cannot be decided on this\n"
           "               computer (image recognition: the query is then not searched), 64 usage error\n";
}

// The reasons parseDriverOptions answers carry neither program name nor newline, and both are
// added here: "no query given" becomes "quorvel-find: no query given" followed by the hint.
std::string usageErrorText(const std::string& reason) {
    return "quorvel-find: " + reason + "\nTry 'quorvel-find --help' for more information.\n";
}

// Answers the options, or as the string alternative the reason for the first error met. Errors in
// single words are found in the loop, conflicts between options only after it, so the order of
// options doesn't matter for those conflicts.
std::variant<DriverOptions, std::string> parseDriverOptions(const std::vector<std::string>& arguments) {
    DriverOptions options;
    options.mode = DriverMode::search;
    // Set by --in, --hidden, --json and --limit, so that --explain can refuse them wherever they
    // stood on the line.
    bool searchOptionGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the word after the option and moves i past it, so the loop doesn't read it again
        // as an option or query word. The next word is taken whatever it looks like, even if it
        // begins with dashes. Answers an error text, or nullopt on success.
        auto value = [&](std::optional<std::string>& into) -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) return argument + " needs a value";
            into = arguments[++i];
            return std::nullopt;
        };
        if (argument == "--now") {
            if (auto error = value(options.now)) return *error;
        } else if (argument == "--tz") {
            if (auto error = value(options.timeZone)) return *error;
        } else if (argument == "--help" || argument == "-h") {
            // Returns at once, past the checks after the loop, so help needs no query. An error in
            // an earlier word has already been answered by then.
            options.mode = DriverMode::help;
            return options;
        } else if (argument == "--version") {
            options.mode = DriverMode::version;
            return options;
        } else if (argument == "--log") {
            options.log = true;
        } else if (argument == "--explain") {
            options.mode = DriverMode::explain;
        } else if (argument == "--peer") {
            options.mode = DriverMode::peer;
        } else if (argument == "--client-uuid") {
            std::optional<std::string> text;
            if (auto error = value(text)) return *error;
            options.peer.clientUUID = *text;
        } else if (argument == "--token") {
            std::optional<std::string> text;
            if (auto error = value(text)) return *error;
            options.peer.token = *text;
        } else if (argument == "--service") {
            std::optional<std::string> text;
            if (auto error = value(text)) return *error;
            options.peer.services.push_back(*text);
        } else if (argument == "--download") {
            if (auto error = value(options.peer.download)) return *error;
        } else if (argument == "--out") {
            if (auto error = value(options.peer.outFolder)) return *error;
        } else if (argument == "--expect" || argument == "--browse-timeout") {
            std::optional<std::string> text;
            if (auto error = value(text)) return *error;
            char* end = nullptr;
            const double number = std::strtod(text->c_str(), &end);
            // The end pointer refuses trailing text such as "5s". Writing !(number > 0) instead of
            // number <= 0 also refuses NaN, and the upper bound refuses infinity.
            if (end != text->c_str() + text->size() || !(number > 0) || number > 3600) {
                return argument + " needs a positive number, not \"" + *text + "\"";
            }
            if (argument == "--expect") {
                options.peer.expectServices = static_cast<std::size_t>(number);
            } else {
                options.peer.browseSeconds = number;
            }
        } else if (argument == "--in") {
            std::optional<std::string> folder;
            if (auto error = value(folder)) return *error;
            options.folders.push_back(*folder);
            searchOptionGiven = true;
        } else if (argument == "--hidden") {
            options.hidden = true;
            searchOptionGiven = true;
        } else if (argument == "--json") {
            options.json = true;
            searchOptionGiven = true;
        } else if (argument == "--limit") {
            std::optional<std::string> text;
            if (auto error = value(text)) return *error;
            std::size_t limit = 0;
            const auto [end, failure] = std::from_chars(text->data(), text->data() + text->size(), limit);
            // Each part catches a different input: failure covers "abc", "-5" and numbers too
            // large for size_t, the end check covers "10x", and the last refuses 0.
            if (failure != std::errc() || end != text->data() + text->size() || limit == 0) {
                return "--limit needs a positive whole number, not \"" + *text + "\"";
            }
            options.limit = limit;
            searchOptionGiven = true;
        } else if (argument == "--") {
            // Everything after "--" is query text, so "-- --json" searches for the word --json.
            // The 1 skips the "--" itself.
            options.queryWords.insert(options.queryWords.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                      arguments.end());
            break;
        } else if (argument.starts_with("--")) {
            // Must come after the known options, which also begin with two dashes. A word with a
            // single dash, other than -h, goes on to become a query word.
            return "unknown option " + argument;
        } else {
            options.queryWords.push_back(argument);
        }
    }
    // searchOptionGiven can't be used here, because --in is allowed with --peer.
    if (options.mode == DriverMode::peer && (options.hidden || options.json || options.limit)) {
        return std::string("--hidden, --json and --limit are for local searches, not --peer");
    }
    if (options.mode == DriverMode::explain && searchOptionGiven) return std::string("--in, --hidden, --json and --limit are for searches, not --explain");
    if (options.mode == DriverMode::peer) {
        // With --peer the --in values may have the form SERVICE=PATH, so they move to the peer
        // options. The clear leaves the local list certainly empty, which a move alone doesn't
        // promise.
        options.peer.folders = std::move(options.folders);
        options.folders.clear();
        if (options.peer.clientUUID.empty() || options.peer.token.empty()) {
            return std::string("--peer needs --client-uuid and --token");
        }
        if (options.peer.download && !options.peer.outFolder) return std::string("--download needs --out");
        // Naming services raises the expected count to at least their number: three --service
        // options with --expect 1 give 3, while --expect 5 stays 5.
        if (options.peer.services.size() > options.peer.expectServices) {
            options.peer.expectServices = options.peer.services.size();
        }
    }
    if (options.queryWords.empty()) return std::string("no query given");
    return options;
}

// Reads a date with optional time, fraction and zone, and answers nullopt if the text doesn't
// match as a whole or names an impossible date.
std::optional<std::chrono::system_clock::time_point> parseISO8601(const std::string& text) {
    static const std::regex pattern(
        R"((\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?(Z|[+-]\d{2}:?\d{2})?)");
    std::smatch match;
    if (!std::regex_match(text, match, pattern)) return std::nullopt;
    // A group left out counts as 0, so a date alone means midnight. The pattern allows at most
    // four digits in these groups, so stoi can't overflow.
    auto number = [&](int group) { return match[group].matched ? std::stoi(match[group].str()) : 0; };

    std::unique_ptr<icu::TimeZone> zone;
    if (!match[8].matched) {
        // With Europe/Berlin as default, 2024-03-05T14:30 is 13:30 UTC.
        zone.reset(icu::TimeZone::createDefault());
    } else if (match[8].str() == "Z") {
        zone.reset(icu::TimeZone::createTimeZone("UTC"));
    } else {
        std::string offset = match[8].str();
        // Brings the short form to the long one: "+0530" has five characters and becomes "+05:30",
        // giving the zone name "GMT+05:30".
        if (offset.size() == 5) offset.insert(3, ":");
        zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8("GMT" + offset)));
    }
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone, hence the release.
    icu::GregorianCalendar calendar(zone.release(), status);
    if (U_FAILURE(status)) return std::nullopt;
    // A lenient calendar would roll February 30 over into March instead of reporting an error.
    calendar.setLenient(false);
    // A new calendar holds the current time. Without the clear its milliseconds would stay in the
    // result.
    calendar.clear();
    // ICU counts months from 0, so March is passed as 2.
    calendar.set(number(1), number(2) - 1, number(3), number(4), number(5), number(6));
    const UDate millis = calendar.getTime(status);  // refuses a month 13 or a day 32
    if (U_FAILURE(status)) return std::nullopt;
    double fraction = 0;
    // The digits are read as a decimal fraction, so ".25" adds 250 milliseconds and ".025" adds
    // 25.
    if (match[7].matched) fraction = std::stod("0." + match[7].str());
    const auto sinceEpoch = std::chrono::duration<double, std::milli>(millis + fraction * 1000.0);
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
}

// Answers an error text, or nullopt on success. An option that wasn't given leaves its setting
// untouched.
std::optional<std::string> applyClockAndZone(const DriverOptions& options) {
    if (options.timeZone) {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*options.timeZone)));
        // ICU answers an unrecognised name with its "unknown" zone rather than null, so a null
        // check alone would let a misspelt zone through.
        if (!zone || *zone == icu::TimeZone::getUnknown()) return "unknown time zone " + *options.timeZone;
        // ICU takes ownership of the zone here.
        icu::TimeZone::adoptDefault(zone.release());
        // The C library's local time follows too, for anything that asks it.
        ::setenv("TZ", options.timeZone->c_str(), 1);
        ::tzset();
    }
    if (options.now) {
        // Runs after the zone change above, so a time without an offset is read in the zone given
        // by --tz.
        const auto now = parseISO8601(*options.now);
        if (!now) return "not an ISO-8601 time: " + *options.now;
        platform::Clock::setCurrent(std::make_shared<platform::ManualClock>(*now));
    }
    return std::nullopt;
}

}  // namespace quorvel::tools
