/*
 * Parses, builds and edits URLs kept as separate parts, where the path is stored decoded and the
 * query and fragment stay as written. Parsing and fileURL() fill the parts, and absoluteString()
 * joins them again, escaping the path on the way out. The deleting, appending and standardizing
 * methods change only the path of a copy, so host, query and fragment carry over. A trailing "/"
 * in the stored path marks a folder; path() hides it, and the editing methods work on the trimmed
 * form before putting it back. Some methods read the disk to tell folders from files.
 */
#include "platform/foundation/URL.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace platform {
namespace {

// "%", "?" and "#" are left out, so a name that holds them is escaped and cannot be read back as
// an escape, a query or a fragment.
bool isPathCharacter(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '@': case '/':
        return true;
    default:
        return false;
    }
}

std::string currentDirectory() {
    // With a null buffer getcwd allocates the result with malloc, so it must be released with
    // free.
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string("/");
}

bool isDirectoryOnDisk(const std::string& path) {
    // stat follows symbolic links, so a link to a folder counts as one; a path that cannot be
    // examined counts as no folder.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string URL::percentEncodePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        // char may be signed, and a negative value shifted right would index outside kHex. The
        // byte 0xC3 becomes "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (isPathCharacter(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::optional<std::string> URL::percentDecode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Two characters must follow the "%". In "%41" the digits 4 and 1 give 4 * 16 + 1 = 65,
        // "A"; "%4" is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex(text[i + 1]);
        const int low = hex(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

URL URL::fileURL(std::string_view path, std::optional<bool> isDirectory) {
    // One allocation at most for the usual absolute path: the copy has room for a folder's "/".
    std::string full;
    full.reserve(path.size() + 1);
    full.assign(path);
    if (full.empty() || full.front() != '/') {
        std::string base = currentDirectory();
        full = full.empty() ? base : withoutTrailingSlash(base) + "/" + full;
    }
    // Only asked when the caller did not say: value_or() would read the disk every time.
    const bool directory = isDirectory ? *isDirectory : (full.back() == '/' || isDirectoryOnDisk(full));
    URL url;
    url.scheme_ = "file";
    url.hasAuthority_ = true;
    // Every trailing slash goes before at most one is put back, so "/a//" becomes "/a/" for a
    // folder and "/a" when the caller says it is none.
    url.path_ = withoutTrailingSlash(std::move(full));
    if (directory && url.path_ != "/") url.path_ += '/';
    return url;
}

std::optional<URL> URL::fromString(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    URL url;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return std::nullopt;
        // Lower case lets isFileURL() and comparisons treat "FILE:" and "file:" alike.
        url.scheme_.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    std::string_view rest = text.substr(colon + 1);
    // The fragment is cut before the query, because a "?" after the "#" belongs to the fragment.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment_ = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        url.query_ = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        url.hasAuthority_ = true;
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // User information is dropped: "user:pw@host" keeps only "host". It has to go before the
        // search for a port, since it may hold a colon too.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
        // An IPv6 literal "[::1]:8080" keeps its colons inside the brackets.
        const auto bracket = authority.rfind(']');
        auto portColon = authority.rfind(':');
        // In "[::1]" the last colon is at 2 and the bracket at 4, so there is no port; in
        // "[::1]:8080" the colon at 5 starts one.
        if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
            const auto portText = authority.substr(portColon + 1);
            // The limit of five digits keeps the sum below from overflowing an int.
            if (portText.empty() || portText.size() > 5) return std::nullopt;
            int port = 0;
            for (char c : portText) {
                if (c < '0' || c > '9') return std::nullopt;
                port = port * 10 + (c - '0');
            }
            url.port_ = port;
            authority = authority.substr(0, portColon);
        }
        url.host_ = std::string(authority);
    }
    // Decoded only after the splitting, so an escaped "%3F" or "%23" stays part of the path
    // instead of starting a query or fragment.
    auto decoded = percentDecode(rest);
    if (!decoded) return std::nullopt;
    url.path_ = std::move(*decoded);
    if (url.isFileURL() && url.path_.empty()) url.path_.push_back('/');
    return url;
}

// "a=1&&b&c=" gives a with "1", b with no value and c with an empty value; the empty item between
// the two "&" is skipped.
std::vector<std::pair<std::string, std::optional<std::string>>> URL::queryItems() const {
    std::vector<std::pair<std::string, std::optional<std::string>>> items;
    if (query_.empty()) return items;
    std::size_t start = 0;
    while (start <= query_.size()) {
        auto end = query_.find('&', start);
        if (end == std::string::npos) end = query_.size();
        std::string_view item(query_.data() + start, end - start);
        if (!item.empty()) {
            const auto equals = item.find('=');
            // A malformed escape does not lose the item: its raw text is used instead. Only the
            // first "=" splits, so a value may contain more of them.
            auto name = percentDecode(item.substr(0, equals)).value_or(std::string(item.substr(0, equals)));
            std::optional<std::string> value;
            if (equals != std::string_view::npos) {
                auto raw = item.substr(equals + 1);
                value = percentDecode(raw).value_or(std::string(raw));
            }
            items.emplace_back(std::move(name), std::move(value));
        }
        start = end + 1;
    }
    return items;
}

std::string URL::path() const { return withoutTrailingSlash(path_); }

std::string URL::absoluteString() const {
    if (scheme_.empty()) return {};
    std::string text = scheme_ + ":";
    if (hasAuthority_) {
        text += "//";
        text += host_;
        if (port_) {
            text += ':';
            text += std::to_string(*port_);
        }
    }
    text += percentEncodePath(path_);
    if (!query_.empty()) text += "?" + query_;
    if (!fragment_.empty()) text += "#" + fragment_;
    return text;
}

std::string URL::lastPathComponent() const {
    const std::string trimmed = path();
    if (trimmed == "/") return "/";
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string URL::pathExtension() const {
    const std::string last = lastPathComponent();
    const auto dot = last.rfind('.');
    // A leading or final dot starts no extension, and only the last dot counts: "a.tar.gz" gives
    // "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
    return last.substr(dot + 1);
}

// The root is a component of its own and empty parts are skipped: "/a//b/" gives "/", "a" and "b".
std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> components;
    if (path_.empty()) return components;
    if (path_.front() == '/') components.emplace_back("/");
    std::size_t start = 0;
    while (start < path_.size()) {
        auto end = path_.find('/', start);
        if (end == std::string::npos) end = path_.size();
        if (end > start) components.emplace_back(path_.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

URL URL::deletingLastPathComponent() const {
    URL url = *this;
    const std::string trimmed = path();
    if (trimmed == "/" || trimmed.empty()) {
        // The root has no parent, so "/../" standardizes back to "/"; an empty path becomes "../".
        url.path_ = trimmed == "/" ? "/../" : "../";
        return url.standardized();
    }
    const auto slash = trimmed.rfind('/');
    // The slash is kept because the parent is a folder: "/a/b/" is trimmed to "/a/b" and cut to
    // "/a/". A lone "a" leaves nothing and becomes "./".
    url.path_ = slash == std::string::npos ? std::string() : trimmed.substr(0, slash + 1);
    if (url.path_.empty()) url.path_ = "./";
    return url;
}

URL URL::appendingPathComponent(std::string_view component, std::optional<bool> isDirectory) const {
    URL url = *this;
    std::string base = withoutTrailingSlash(path_);
    std::string name(component);
    while (!name.empty() && name.front() == '/') name.erase(name.begin());
    bool directory = false;
    if (!name.empty() && name.back() == '/') {
        directory = true;
        name = withoutTrailingSlash(name);
    }
    // A root base is written as empty, or the result would begin with "//".
    url.path_ = (base == "/" ? "" : base) + "/" + name;
    // The caller's answer wins over a trailing slash in the component. The disk is asked only for
    // file URLs when neither says it is a folder.
    if (isDirectory) {
        directory = *isDirectory;
    } else if (!directory && isFileURL()) {
        directory = isDirectoryOnDisk(url.path_);
    }
    if (directory && url.path_ != "/") url.path_ += '/';
    return url;
}

URL URL::deletingPathExtension() const {
    const std::string extension = pathExtension();
    if (extension.empty()) return *this;
    URL url = *this;
    const bool directory = hasDirectoryPath();
    url.path_ = path();
    // The extra 1 is the dot: "/a/b.txt" has 8 characters, and 8 - 3 - 1 leaves "/a/b".
    url.path_.resize(url.path_.size() - extension.size() - 1);
    if (directory) url.path_ += '/';
    return url;
}

URL URL::appendingPathExtension(std::string_view extension) const {
    URL url = *this;
    const bool directory = hasDirectoryPath();
    // Built on the trimmed path so that the extension lands before a folder's slash: "/a/b/" with
    // "x" becomes "/a/b.x/".
    url.path_ = path() + "." + std::string(extension);
    if (directory) url.path_ += '/';
    return url;
}

URL URL::standardized() const {
    URL url = *this;
    const bool absolute = !path_.empty() && path_.front() == '/';
    // A path ending in "." or ".." names a folder even without a slash, so "/a/b/.." becomes
    // "/a/".
    const bool directory = hasDirectoryPath() || path_.ends_with("/.") || path_.ends_with("/..");
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path_.size()) {
        auto end = path_.find('/', start);
        if (end == std::string::npos) end = path_.size();
        std::string part = path_.substr(start, end - start);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            // A ".." removes the part before it, as in "/a/b/../c", which gives "/a/c". With
            // nothing to remove it is dropped at the root but kept in a relative path, so
            // "../../x" stays as it is.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    std::string joined = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined += '/';
        joined += parts[i];
    }
    if (directory && joined.size() > 1) joined += '/';
    url.path_ = joined;
    return url;
}

URL URL::resolvingSymlinksInPath() const {
    if (!isFileURL()) return *this;
    char buffer[PATH_MAX];
    // realpath fails when a part of the path does not exist; the textual clean-up then stands in.
    if (::realpath(path().c_str(), buffer) == nullptr) return standardized();
    // Without a folder mark the disk is asked again, since a link written without a slash may lead
    // to a folder.
    return fileURL(buffer, hasDirectoryPath() ? std::optional<bool>(true) : std::nullopt);
}

}  // namespace platform
