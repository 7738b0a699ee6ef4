// The deletion benchmark's helper.
//
//   delete_bench tree FOLDER [FILES]   makes FOLDER: FILES files (100000) in
//                                      folders of 100, ten such folders to a
//                                      group; every tenth file holds 4 KiB
//   delete_bench remove FOLDER         deletes FOLDER with the program's
//                                      removal walk (what "Delete Immediately"
//                                      runs for each item) and prints its time

#include "platform/foundation/FileRemoval.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A full group holds 10 x 100 = 1000 files, so the default 100000 files fill 100 groups, while 250
// files give one group with folders of 100, 100 and 50.
constexpr int kFilesPerFolder = 100;
constexpr int kFoldersPerGroup = 10;

bool makeFolder(const std::string& path) {
    // EEXIST counts as success, so a tree can be made again over the folders of an earlier run.
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    std::fprintf(stderr, "cannot make %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

int makeTree(const std::string& root, long files) {
    if (!makeFolder(root)) return 1;
    const std::string content(4096, 'q');
    long made = 0;
    // The count alone ends this loop. All three loops test it before making anything, so no empty
    // folder trails the last file, and a count of zero leaves just the root.
    for (int group = 0; made < files; ++group) {
        const std::string groupPath = root + "/group-" + std::to_string(group);
        if (!makeFolder(groupPath)) return 1;
        for (int folder = 0; folder < kFoldersPerGroup && made < files; ++folder) {
            const std::string folderPath = groupPath + "/folder-" + std::to_string(folder);
            if (!makeFolder(folderPath)) return 1;
            for (int file = 0; file < kFilesPerFolder && made < files; ++file, ++made) {
                const std::string path = folderPath + "/file-" + std::to_string(file) + ".txt";
                // O_TRUNC empties a file kept from an earlier run, so sizes don't depend on what
                // was there.
                const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0) {
                    std::fprintf(stderr, "cannot make %s: %s\n", path.c_str(), std::strerror(errno));
                    return 1;
                }
                // Here made is still this file's index from 0, so file-0, file-10 up to file-90 of
                // each folder get content. The result is kept so that the descriptor is closed
                // before a failure returns.
                const bool written =
                    made % 10 != 0 || ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
                ::close(fd);
                if (!written) return 1;
            }
        }
    }
    return 0;
}

int removeTree(const std::string& root) {
    const auto start = std::chrono::steady_clock::now();
    const auto failure = platform::removeItem(root);
    // Taken before the result is looked at, so printing stays out of the time.
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    if (failure) {
        std::fprintf(stderr, "cannot delete %s: %s\n", failure->path.c_str(), std::strerror(failure->error));
        return 1;
    }
    std::printf("removed %s in %.1f ms\n", root.c_str(), elapsed.count());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "tree" && argc >= 3) return makeTree(argv[2], argc > 3 ? std::atol(argv[3]) : 100'000);
    // The exact count means a stray extra argument prints the usage and deletes nothing.
    if (command == "remove" && argc == 3) return removeTree(argv[2]);
    std::fprintf(stderr, "usage: delete_bench tree FOLDER [FILES] | delete_bench remove FOLDER\n");
    return 2;
}
