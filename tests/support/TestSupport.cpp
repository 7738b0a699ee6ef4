/*
 * Supplies the files, folders, permissions and waiting that tests lean on. Folders, the immutable
 * flag and the changed user ids are tied to objects, whose destructors undo what the constructors
 * did, so nested scopes unwind in reverse order. The argument recorder and its reader form a pair
 * that shares one format, NUL-terminated strings. The remaining functions are stateless helpers
 * that read files, build deep input or pump the main run loop.
 */
#include "tests/support/TestSupport.h"

#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/FileRemoval.h"
#include "platform/foundation/MainRunLoop.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace quorvel::testing {

TemporaryDirectory::TemporaryDirectory(const std::filesystem::path& base) {
    auto parent = base.empty() ? std::filesystem::temp_directory_path() : base;
    std::filesystem::create_directories(parent);
    // mkdtemp() replaces the six X's in place, so the string must be writable and afterwards holds
    // the real name.
    std::string pattern = (parent / "quorvel-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + parent.string());
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code error;
    // A test may have taken its own rights on the folder away, and without them its entries could
    // not be removed. The error code keeps a failure from throwing out of the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    // remove_all works by paths and stops past PATH_MAX; it still gets what the
    // descriptor walk leaves (a folder a test left unreadable inside, say).
    if (platform::removeItem(path_.string())) std::filesystem::remove_all(path_, error);
}

// Goes down one level at a time, holding the current folder open and naming only the next one, so
// no system call after the first open sees the growing path. `path` serves the messages and the
// answer. With a depth of 0 the file goes into `base` itself.
std::string makeFolderChain(const std::filesystem::path& base, const std::string& name, int depth, const std::string& fileName,
                            std::string_view fileContent) {
    const auto fail = [](const std::string& what) { throw std::system_error(errno, std::generic_category(), what); };
    platform::FileDescriptor folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen()) fail("open " + base.string());
    std::string path = base.string();
    for (int level = 0; level < depth; ++level) {
        // A folder that exists already is accepted, so a chain can be made again or lengthened.
        // The openat() that follows refuses a plain file or a symbolic link of that name.
        if (::mkdirat(folder.get(), name.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdirat " + path + "/" + name);
        platform::FileDescriptor next(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.isOpen()) fail("openat " + path + "/" + name);
        folder = std::move(next);
        path.append("/").append(name);
    }
    if (!fileName.empty()) {
        platform::FileDescriptor file(::openat(folder.get(), fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (!file.isOpen()) fail("openat " + path + "/" + fileName);
        if (::write(file.get(), fileContent.data(), fileContent.size()) != static_cast<ssize_t>(fileContent.size())) {
            fail("write " + path + "/" + fileName);
        }
    }
    return path;
}

std::filesystem::path TemporaryDirectory::write(const std::filesystem::path& relative, std::string_view content) const {
    auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(content.data(), static_cast<std::streamsize>(content.size()));
    return file;
}

std::filesystem::path TemporaryDirectory::makeFolder(const std::filesystem::path& relative) const {
    auto folder = path_ / relative;
    std::filesystem::create_directories(folder);
    return folder;
}

namespace {
// Sets or clears the immutable flag; 0 or the errno.
int setImmutable(const std::filesystem::path& path, bool immutable) {
    // Reading access is enough for the flag calls, and an immutable file could not be opened for
    // writing when the flag is to be cleared. O_NONBLOCK keeps the open of a FIFO from waiting for
    // a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    int flags = 0;
    int error = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno;
    if (error == 0) {
        // The flags were read first so that only this bit changes; setting the bare flag would
        // drop the file's others.
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        error = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 ? 0 : errno;
    }
    ::close(fd);
    return error;
}
}  // namespace

// `path_` must stay declared before `error_`, because members are initialised in that order and
// setImmutable() reads `path_`.
ImmutableScope::ImmutableScope(std::filesystem::path path) : path_(std::move(path)), error_(setImmutable(path_, true)) {}

ImmutableScope::~ImmutableScope() {
    // After a refusal nothing was set, so there is nothing to clear.
    if (error_ == 0) setImmutable(path_, false);
}

// Three outcomes: a process that is not root is enforcing with nothing to undo; a root process
// that switched is enforcing and must switch back; a root process that could not switch is
// neither.
UnprivilegedScope::UnprivilegedScope() {
    if (::geteuid() != 0) {
        enforcing_ = true;
        return;
    }
    // The real ids too: access() and faccessat() without AT_EACCESS judge by
    // them, so a file refused to the effective user alone would still look
    // readable. The saved ids stay root's, so that the scope can give them back.
    constexpr uid_t kNobody = 65534;
    // The group goes first, since changing it takes the privilege that the user change gives up.
    if (::setresgid(kNobody, kNobody, 0) != 0) return;
    if (::setresuid(kNobody, kNobody, 0) != 0) {
        // The group has changed but the user has not, so the group is put back; going on with
        // mixed ids would falsify later tests.
        if (::setresgid(0, 0, 0) != 0) std::abort();
        return;
    }
    switched_ = enforcing_ = true;
}

UnprivilegedScope::~UnprivilegedScope() {
    if (!switched_) return;
    // The user first: only root may take back the group.
    if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0) std::abort();  // the rest of the run would be wrong
}

std::filesystem::path buildDirectory() {
    // Making a file in a folder takes both rights, to write in it and to pass through it. access()
    // judges by the real ids, so the answer changes inside an UnprivilegedScope that switched.
    const auto writable = [](const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; };
    if (const char* dir = std::getenv("QUORVEL_TEST_BINARY_DIR"); dir && writable(dir)) return dir;
    // Run by hand, outside CTest: the folder of the test binary, never the
    // current folder, which may be the source tree. A user who may only read
    // the build (another one's) gets the temporary folder.
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !writable(program.parent_path())) return std::filesystem::temp_directory_path();
    return program.parent_path();
}

bool runMainUntil(const std::function<bool()>& done, platform::Seconds timeout) {
    return platform::MainRunLoop::shared().runUntil(done, timeout);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << stream.rdbuf();
    return buffer.str();
}

// A depth of 0 gives the bare number, "1".
std::string nestedJsonArrays(std::size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

std::map<std::string, std::string> filesNamedLike(const std::filesystem::path& folder, std::string_view prefix) {
    std::map<std::string, std::string> found;
    std::error_code error;
    // With the error code, a missing folder yields no entries instead of throwing, so the answer
    // is an empty map.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(prefix)) found[name] = readFile(entry.path());
    }
    return found;
}

// The script takes the output path off with `shift` and ends each remaining argument with a NUL,
// so arguments with spaces or newlines stay whole: "out", "a", "b c" records a, NUL, b c, NUL. The
// rename stays within one folder, so a reader polling for the file does not meet a half-written
// one.
std::filesystem::path writeArgumentRecorder(const TemporaryDirectory& folder, const std::string& name) {
    const auto program = folder.write("bin/" + name,
                                      "#!/bin/sh\nout=\"$1\"; shift\n"
                                      "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > \"$out.part\"\n"
                                      "mv \"$out.part\" \"$out\"\n");
    ::chmod(program.c_str(), 0755);
    return program;
}

// Splits at the NULs. Since each argument ends with one, an empty argument survives and no extra
// one appears at the end. A file not there yet gives an empty list.
std::vector<std::string> recordedArguments(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(stream, argument, '\0')) arguments.push_back(argument);
    return arguments;
}

}  // namespace quorvel::testing
