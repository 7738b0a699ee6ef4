#include "platform/foundation/OpenBelow.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {

namespace {

constexpr int kFileFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

bool isStep(std::string_view component) { return component == "." || component == ".."; }

// The kernel resolves every step below `root`; -1 with errno ENOSYS where it cannot.
int openWithKernel(int root, const std::string& relative, LinksBelow links) {
    open_how how{};
    how.flags = kFileFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    if (links == LinksBelow::refused) how.resolve |= RESOLVE_NO_SYMLINKS;
    for (int attempt = 0;; ++attempt) {
        const long opened = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
        // EAGAIN: a rename elsewhere raced the resolution; it is safe to try again.
        if (opened < 0 && (errno == EINTR || (errno == EAGAIN && attempt < 8))) continue;
        return static_cast<int>(opened);
    }
}

// One component at a time, no link followed: for kernels without openat2.
int openByWalking(int root, std::string_view relative) {
    FileDescriptor folder(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!folder.isOpen()) return -1;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string component(relative.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) {
            return ::openat(folder.get(), component.c_str(), kFileFlags | O_NOFOLLOW);
        }
        start = slash + 1;
        if (component.empty()) continue;
        FileDescriptor next(::openat(folder.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.isOpen()) return -1;
        folder = std::move(next);
    }
}

std::optional<std::string> realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}

int openResolvedBelow(const std::string& root, int folder, const std::string& relative) {
    const auto realRoot = realPath(root);
    const auto real = realPath(root + "/" + relative);
    const auto below = realRoot && real ? pathBelow(*realRoot, *real) : std::nullopt;
    if (!below || below->empty()) {
        errno = EXDEV;
        return -1;
    }
    return openWithKernel(folder, *below, LinksBelow::refused);
}

}  // namespace

std::optional<std::string> pathBelow(std::string_view root, std::string_view path) {
    if (root.empty() || root.front() != '/' || path.empty() || path.front() != '/') return std::nullopt;
    while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
    if (path.substr(0, root.size()) != root) return std::nullopt;
    std::string_view rest = path.substr(root.size());
    if (!rest.empty() && rest.front() != '/' && root != "/") return std::nullopt;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    std::string relative;
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t slash = rest.find('/', start);
        if (slash == std::string_view::npos) slash = rest.size();
        const std::string_view component = rest.substr(start, slash - start);
        if (isStep(component)) return std::nullopt;
        if (!component.empty()) {
            if (!relative.empty()) relative += '/';
            relative += component;
        }
        start = slash + 1;
    }
    return relative;
}

std::optional<FileBelow> openRegularFileBelow(const std::string& root, std::string_view relative, LinksBelow links) {
    if (relative.empty() || relative.front() == '/') {
        errno = relative.empty() ? EINVAL : EXDEV;
        return std::nullopt;
    }
    const FileDescriptor folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen()) return std::nullopt;
    const std::string path(relative);
    int opened = openWithKernel(folder.get(), path, links);
    if (opened < 0 && errno == EXDEV && links == LinksBelow::keptInside) {
        // The kernel refuses every absolute link below the root, also one that
        // names a place inside it. Such a path is opened by where it really
        // leads, when that lies below the root, and with no link allowed on the
        // way: a link swapped in after realpath fails the open.
        opened = openResolvedBelow(root, folder.get(), path);
    }
    // EPERM: a sandbox that filters system calls it does not know.
    if (opened < 0 && (errno == ENOSYS || errno == EPERM)) opened = openByWalking(folder.get(), path);
    if (opened < 0) return std::nullopt;
    FileBelow result{FileDescriptor(opened), {}};
    if (::fstat(opened, &result.status) != 0) return std::nullopt;
    if (!S_ISREG(result.status.st_mode)) {
        errno = EINVAL;
        return std::nullopt;
    }
    const int flags = ::fcntl(opened, F_GETFL);
    if (flags < 0 || ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
    return result;
}

}  // namespace platform
