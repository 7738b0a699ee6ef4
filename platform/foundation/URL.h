#pragma once
// URLs as the program uses them: mostly file URLs (a path, with a trailing "/"
// marking a folder), plus the http and custom-scheme URLs of the servers and the
// "quorvel:" links. Two URLs are equal when their absolute strings are.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class URL {
public:
    URL() = default;

    // A file URL for an absolute path. Without `isDirectory` the disk is asked
    // (a folder, or a link to one, gets the trailing "/"). A relative path is
    // taken against the current working directory.
    static URL fileURL(std::string_view path, std::optional<bool> isDirectory = std::nullopt);
    // Parses an absolute URL text ("file:///a%20b/", "http://host:8080/x?y=1").
    // None when it has no scheme or a malformed percent escape.
    static std::optional<URL> fromString(std::string_view text);

    bool isValid() const { return !scheme_.empty(); }
    bool isFileURL() const { return scheme_ == "file"; }
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    std::optional<int> port() const { return port_; }
    // The raw (still percent-encoded) query, without "?".
    const std::string& query() const { return query_; }
    // Query items split at "&" and "=", percent-decoded ("+" stays "+").
    std::vector<std::pair<std::string, std::optional<std::string>>> queryItems() const;

    // The decoded path without a trailing "/" (except for "/" itself).
    std::string path() const;
    // The decoded path as stored, with the trailing "/" of a folder.
    const std::string& rawPath() const { return path_; }
    bool hasDirectoryPath() const { return path_.size() > 1 && path_.back() == '/'; }
    std::string absoluteString() const;

    std::string lastPathComponent() const;
    // Text after the last "." of the last component ("" when none, or for ".bashrc").
    std::string pathExtension() const;
    std::vector<std::string> pathComponents() const;

    URL deletingLastPathComponent() const;
    URL appendingPathComponent(std::string_view component, std::optional<bool> isDirectory = std::nullopt) const;
    URL deletingPathExtension() const;
    URL appendingPathExtension(std::string_view extension) const;
    // "." and ".." components resolved, repeated "/" folded; no disk access.
    URL standardized() const;
    // Symbolic links resolved where the path exists (realpath), else standardized.
    URL resolvingSymlinksInPath() const;

    bool operator==(const URL& other) const { return absoluteString() == other.absoluteString(); }
    bool operator<(const URL& other) const { return absoluteString() < other.absoluteString(); }

    // Percent-encodes a path for a URL (unreserved, sub-delims, ":", "@" and "/" kept).
    static std::string percentEncodePath(std::string_view path);
    // Decodes %XX escapes; none for a malformed escape.
    static std::optional<std::string> percentDecode(std::string_view text);

private:
    std::string scheme_;
    std::string host_;
    std::optional<int> port_;
    std::string path_;  // decoded
    std::string query_;
    std::string fragment_;
    bool hasAuthority_ = false;
};

}  // namespace platform

template <>
struct std::hash<platform::URL> {
    std::size_t operator()(const platform::URL& url) const noexcept {
        return std::hash<std::string>()(url.absoluteString());
    }
};
