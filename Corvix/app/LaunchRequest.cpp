/*
 * Turns start arguments into an ordered list of requests, and requests back into arguments that
 * travel in a message. parse() reads from left to right, makes paths absolute, drops repeated ones
 * through SeenPaths and stops at the first error without a partial list. toMessage() writes the
 * requests out with arguments(), and fromMessage() sends them through parse() again without a
 * working directory, so paths must be absolute before they are sent. parse() does not require a
 * path to exist; unavailablePath() is a separate step for that.
 */
#include "Corvix/app/LaunchRequest.h"

#include "Corvix/app/QueryLink.h"

#include <QString>
#include <QUrl>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace corvix {
namespace {

using Parsed = std::variant<std::vector<LaunchRequest>, LaunchRequest::Error>;

constexpr const char* kSearchText = "--search-text";
constexpr const char* kSearchInside = "--search-inside";
constexpr const char* kAdvancedInfo = "--advanced-info";

// "scheme:" at the start, as URLs begin (RFC 3986).
std::optional<std::string> urlScheme(const std::string& text) {
    // The first character that cannot belong to a scheme ends the search, so "/a:b" and "my
    // file:x" are paths. "notes:1" reads as the scheme "notes"; a file of that name has to be
    // given as "./notes:1".
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ':') return text.substr(0, i);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return std::nullopt;
}

// Gives none on failure and puts the reason in whyNot. Dots are folded as text, without a look at
// the disk: "docs/../a.txt" in "/home/u" becomes "/home/u/a.txt", and "/a/link/../b" becomes
// "/a/b" even where "link" is a symbolic link.
std::optional<std::filesystem::path> absolutePath(const std::string& argument,
                                                  const std::optional<std::filesystem::path>& workingDirectory,
                                                  std::string& whyNot) {
    std::filesystem::path path;
    if (const auto scheme = urlScheme(argument); scheme && *scheme == "file") {
        const QUrl url(QString::fromStdString(argument));
        if (!url.isValid() || !url.isLocalFile() || (!url.host().isEmpty() && url.host() != QStringLiteral("localhost"))) {
            whyNot = "not a local file: " + argument;
            return std::nullopt;
        }
        path = url.toLocalFile().toStdString();
    } else {
        path = argument;
    }
    if (path.empty()) {
        whyNot = "an empty path";
        return std::nullopt;
    }
    if (path.is_relative()) {
        if (!workingDirectory) {
            whyNot = "a relative path: " + argument;
            return std::nullopt;
        }
        path = *workingDirectory / path;
    }
    return path.lexically_normal();
}

// The same file or folder named twice in one start (as "/a", "/a/" and a
// symbolic link to it) is one location: compared by the path with links resolved
// as far as it exists.
class SeenPaths {
public:
    // Whether `path` is new for requests of `kind`; remembers it.
    bool isNew(LaunchRequest::Kind kind, const std::filesystem::path& path) {
        std::error_code error;
        auto resolved = std::filesystem::weakly_canonical(path, error);
        // When links cannot be resolved, for instance because they form a loop, the path is
        // compared as given.
        if (error) resolved = path;
        // A trailing slash leaves an empty last component, which is dropped so that "/a/" equals
        // "/a". The root has no relative part and is kept whole.
        if (resolved.has_relative_path() && !resolved.has_filename()) resolved = resolved.parent_path();
        // The kind is part of the key, so one folder may appear under both --search-inside and
        // --advanced-info.
        return seen_.insert({kind, resolved.string()}).second;
    }

private:
    std::set<std::pair<LaunchRequest::Kind, std::string>> seen_;
};

// Why `text`, a "quorvel:" link, is not one the link handler can search; none
// when it is.
std::optional<std::string> badQueryLink(const std::string& text) {
    // The caller must have checked that the text starts with the prefix; substr() throws on a text
    // shorter than that.
    const std::string_view rest = std::string_view(text).substr(QueryLink::kPrefix.size());
    if (!rest.empty() && !rest.starts_with('?') && !rest.starts_with("//")) {
        return text + ": not a search link (a link reads quorvel:?q=TEXT)";
    }
    if (!QueryLink::parse(text)) return text + ": not a valid link (blanks and some signs must be %-encoded)";
    return std::nullopt;
}

}  // namespace

// Reports the first failing path in request order; requests without paths pass. stat() follows
// symbolic links, so a link to a folder counts as a folder and a dangling link as unavailable.
std::optional<LaunchRequest::Error> LaunchRequest::unavailablePath(const std::vector<LaunchRequest>& requests) {
    for (const auto& request : requests) {
        for (const auto& path : request.paths) {
            struct stat status {};
            if (::stat(path.c_str(), &status) != 0) return Error{path.string() + ": " + std::strerror(errno)};
            if (request.kind == Kind::searchInside && !S_ISDIR(status.st_mode)) {
                return Error{path.string() + ": not a folder (" + kSearchInside + " searches inside folders)"};
            }
        }
    }
    return std::nullopt;
}

Parsed LaunchRequest::parse(const std::vector<std::string>& arguments,
                            const std::optional<std::filesystem::path>& workingDirectory) {
    std::vector<LaunchRequest> requests;
    std::string whyNot;
    SeenPaths seen;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == kSearchText) {
            if (i + 1 >= arguments.size()) return Error{std::string(kSearchText) + " needs the text to search for"};
            // Takes the next argument whatever it looks like, so "--search-text --x" searches for
            // "--x" and does not read it as an option.
            requests.push_back({Kind::searchText, arguments[++i], {}});
            continue;
        }
        if (argument == kSearchInside || argument == kAdvancedInfo) {
            LaunchRequest request{argument == kSearchInside ? Kind::searchInside : Kind::advancedInfo, {}, {}};
            bool anyPath = false;
            // Paths run up to the next argument that starts with two dashes. A single dash does
            // not end them, and neither does a link: in "--search-inside /a -b" the "-b" is a
            // relative path. Files to open therefore have to come before these options.
            while (i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0) {
                auto path = absolutePath(arguments[++i], workingDirectory, whyNot);
                if (!path) return Error{argument + ": " + whyNot};
                // Set for repeated paths as well: naming "/a" in a second --search-inside is valid
                // and merely adds no request, while the option without a path is an error.
                anyPath = true;
                if (seen.isNew(request.kind, *path)) request.paths.push_back(std::move(*path));
            }
            if (!anyPath) return Error{argument + " needs at least one path"};
            if (!request.paths.empty()) requests.push_back(std::move(request));
            continue;
        }
        // A lone "-" is let through and treated as a file name.
        if (argument.rfind("-", 0) == 0 && argument != "-") return Error{"unknown option: " + argument};
        const auto scheme = urlScheme(argument);
        if (scheme && *scheme != "file") {
            if (argument.starts_with(QueryLink::kPrefix)) {
                if (auto bad = badQueryLink(argument)) return Error{std::move(*bad)};
            }
            // Links of other schemes are handed on too; the link handler ignores them.
            requests.push_back({Kind::openLink, argument, {}});
            continue;
        }
        auto path = absolutePath(argument, workingDirectory, whyNot);
        if (!path) return Error{whyNot};
        if (!seen.isNew(Kind::openFiles, *path)) continue;
        // Neighbouring files share a request, and any other request between them starts a new one.
        // In "/w", the arguments "a.txt b.txt quorvel:?q=x c.txt" give "/w/a.txt" and "/w/b.txt"
        // together, then the link, then "/w/c.txt" alone.
        if (requests.empty() || requests.back().kind != Kind::openFiles) requests.push_back({Kind::openFiles, {}, {}});
        requests.back().paths.push_back(std::move(*path));
    }
    return requests;
}

// Reverses parse() for lists that parse() made. A file or link right after a searchInside or
// advancedInfo request would be read back as one of its paths, but parse() never produces that
// order, since those options take everything up to the next "--" argument.
std::vector<std::string> LaunchRequest::arguments(const std::vector<LaunchRequest>& requests) {
    std::vector<std::string> arguments;
    for (const auto& request : requests) {
        switch (request.kind) {
        case Kind::openLink: arguments.push_back(request.text); break;
        case Kind::searchText:
            arguments.push_back(kSearchText);
            arguments.push_back(request.text);
            break;
        case Kind::searchInside:
        case Kind::advancedInfo:
            arguments.push_back(request.kind == Kind::searchInside ? kSearchInside : kAdvancedInfo);
            for (const auto& path : request.paths) arguments.push_back(path.string());
            break;
        case Kind::openFiles:
            for (const auto& path : request.paths) arguments.push_back(path.string());
            break;
        }
    }
    return arguments;
}

platform::xpc::Value LaunchRequest::toMessage(const std::vector<LaunchRequest>& requests) {
    platform::xpc::Value::Array list;
    for (auto& argument : arguments(requests)) list.emplace_back(std::move(argument));
    auto message = platform::xpc::Value::dictionary();
    message.set("arguments", std::move(list));
    return message;
}

// Checks the shape before the content: a missing list, a value that is no array or a single entry
// that is no string fails the whole message.
Parsed LaunchRequest::fromMessage(const platform::xpc::Value& message) {
    const auto* list = message.find("arguments");
    if (!list || !list->arrayValue()) return Error{"a message without arguments"};
    std::vector<std::string> arguments;
    for (const auto& value : *list->arrayValue()) {
        const auto* text = value.stringValue();
        if (!text) return Error{"an argument that is no text"};
        arguments.push_back(*text);
    }
    // The receiver's working directory may differ from the sender's, so none is passed and a
    // relative path becomes an error instead of pointing to the wrong place.
    return parse(arguments, std::nullopt);
}

}  // namespace corvix
