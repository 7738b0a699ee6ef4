// Makes a reproducible tree of about a million entries that looks like the homes
// of a few users: documents in nested folders, photo years, music albums, source
// projects with build output, dependency folders and version-control objects,
// caches, and big flat download folders. The same seed and size always give the
// same tree. The word "invoice" occurs, in lower case only, in a small share of
// document names, so that case-sensitive and case-insensitive tools find the
// same items.
//
//   search_tree_generator FOLDER [ENTRIES] [SEED]

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes empty files, folders and symbolic links under a root folder until a target count is
// reached. Every size, name and skip is drawn from the single Random that Tree owns, so the
// sequence of draws decides the result: one draw added, removed or moved changes all that follow.
// main makes one home after another; home calls a generator per kind of content, and each
// generator makes its own folder through Tree before anything inside it. Tree counts what is made,
// and the generators ask full() between steps to stop early. With --chain, main leaves all this
// aside and builds one deep chain of folders instead.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {  // splitmix64: the same numbers on every platform
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // The bound must be above zero: zero would divide by zero, and a negative one turns into a
    // huge unsigned divisor.
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
    // Both ends are included: between(2, 25) is 2 + below(24), which gives 2 to 25.
    int between(int low, int high) { return low + below(high - low + 1); }
    // chance(30) is true for the draws 0 to 29 of 0 to 99. It uses up one draw whatever the
    // outcome.
    bool chance(int percent) { return below(100) < percent; }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) { return items[static_cast<std::size_t>(below(static_cast<int>(N)))]; }

private:
    std::uint64_t state_;
};

// pick() draws an index below the table's length, so adding, removing or reordering entries in any
// of these tables changes the tree a seed gives. None of them holds the word "invoice"; an entry
// with it would add matches beyond those documentName makes on purpose.
const char* const kWords[] = {"report", "notes", "draft", "final", "budget", "plan", "summary", "letter", "contract",
                              "minutes", "proposal", "slides", "review", "scan", "receipt", "statement", "travel",
                              "family", "project", "meeting", "agenda", "quote", "order", "tax", "paper", "thesis"};
const char* const kDocumentExtensions[] = {".pdf", ".docx", ".odt", ".txt", ".md", ".xlsx", ".pptx", ".rtf"};
const char* const kFolderNames[] = {"Archive", "Work", "Personal", "Clients", "2019", "2020", "2021", "2022", "2023",
                                    "2024", "Old", "Shared", "Scans", "Bank", "Insurance", "School", "Taxes", "Misc"};
const char* const kForeignNames[] = {"caf\u00e9 men\u00fc", "\u00dcbersicht", "\u65e5\u672c\u8a9e\u30e1\u30e2",
                                     "r\u00e9sum\u00e9", "\u0441\u043f\u0438\u0441\u043e\u043a", "na\u00efve plan"};
const char* const kArtists[] = {"The Quiet Room", "Marla Hess", "Northbound", "Aster & Vale", "Kilo Echo",
                                "Sundry Lights", "Oskar Lind", "Paper Tigers", "Ivy Stone", "Blue Harbour"};
const char* const kSourceExtensions[] = {".cpp", ".h", ".c", ".py", ".js", ".ts", ".rs", ".go", ".java", ".json"};
const char* const kModules[] = {"core", "net", "ui", "util", "storage", "parser", "render", "auth", "cli", "io",
                                "model", "view", "api", "db", "cache", "log", "test", "config"};
const char* const kUsers[] = {"alice", "bob", "carol", "dave", "erin", "frank", "grace", "heidi", "ivan", "judy",
                              "mallory", "niaj", "olivia", "peggy", "rupert", "sybil", "trent", "victor", "walter"};

// Makes the entries and keeps the count against the target. The count goes up with every
// successful call, including one for a name that already exists, so it can be higher than the
// number of distinct entries on disk.
class Tree {
public:
    Tree(std::string root, long target, std::uint64_t seed) : root_(std::move(root)), target_(target), random_(seed) {}

    // The target is a soft limit: generators test it between steps, and some steps make several
    // entries without asking again, so the final count can pass it by a few.
    bool full() const { return entries_ >= target_; }
    long entries() const { return entries_; }
    // Handed out by reference because all generators must advance the same state; a copy would
    // repeat the numbers already drawn.
    Random& random() { return random_; }

    void folder(const std::string& path) {
        // mkdir makes only the last part of the path, so the parent has to be there already. A
        // folder that exists is accepted, which lets a run go over an earlier tree.
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) fail(path);
        ++entries_;
    }
    void file(const std::string& path) {
        // Without O_EXCL or O_TRUNC an existing file is opened and left as it is; a new one stays
        // empty, since nothing is written.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) fail(path);
        ::close(fd);
        ++entries_;
    }
    // The target is stored as plain text and not looked up, so a link may point at something that
    // does not exist.
    void link(const std::string& target, const std::string& path) {
        if (::symlink(target.c_str(), path.c_str()) != 0 && errno != EEXIST) fail(path);
        ++entries_;
    }

private:
    // Reads errno, so it must be called straight after the failed system call. It ends the process
    // and leaves what was made so far in place.
    [[noreturn]] static void fail(const std::string& path) {
        std::fprintf(stderr, "cannot make %s: %s\n", path.c_str(), std::strerror(errno));
        std::exit(1);
    }

    std::string root_;
    long target_;
    Random random_;
    long entries_ = 0;
};

// Pads to two places so that names sort in number order: 3 gives "03", 12 gives "12".
std::string twoDigits(int number) { return (number < 10 ? "0" : "") + std::to_string(number); }

std::string hex(Random& random, int digits) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < digits; ++i) text.push_back(kHex[random.below(16)]);
    return text;
}

std::string documentName(Random& random, int index) {
    std::string name;
    // 6 of 1000 draws, or 0.6 % of document names, get the sought word. The 3 % for foreign names
    // below applies only to the rest.
    if (random.below(1000) < 6) {
        // The word sought by the benchmark, lower case, in several positions.
        static const char* const kForms[] = {"invoice-", "acme_invoice_", "invoice ", "scanned-invoice-"};
        // A four-digit number, 1000 to 9999, stands here in place of the index, so unlike the
        // other two forms this one does not rule out the same name twice in a folder.
        name = std::string(random.pick(kForms)) + std::to_string(1000 + random.below(9000));
    } else if (random.chance(3)) {
        name = random.pick(kForeignNames) + std::string(" ") + std::to_string(index);
    } else {
        name = std::string(random.pick(kWords)) + (random.chance(50) ? "-" : " ") + random.pick(kWords) + "-" +
               std::to_string(index);
    }
    return name + random.pick(kDocumentExtensions);
}

// Goes depth first, so the first subfolders use up the target before later ones are begun. Depth 0
// gets 6 to 12 subfolders, deeper levels 0 to 4, and depth 6 is the last. Starting at a higher
// depth gives a smaller tree.
void documents(Tree& tree, const std::string& path, int depth) {
    auto& random = tree.random();
    tree.folder(path);
    const int files = random.between(2, 25);
    for (int i = 0; i < files && !tree.full(); ++i) tree.file(path + "/" + documentName(random, i));
    if (depth >= 6) return;
    const int folders = depth == 0 ? random.between(6, 12) : random.between(0, 4);
    for (int i = 0; i < folders && !tree.full(); ++i) {
        // The index keeps siblings apart when the same folder name is picked twice, as in "Work 0"
        // and "Work 3".
        documents(tree, path + "/" + random.pick(kFolderNames) + " " + std::to_string(i), depth + 1);
    }
}

void pictures(Tree& tree, const std::string& path) {
    auto& random = tree.random();
    tree.folder(path);
    // The first year is 2012 to 2016, so a full run makes 9 to 13 year folders.
    for (int year = 2012 + random.below(5); year <= 2024 && !tree.full(); ++year) {
        const std::string yearPath = path + "/" + std::to_string(year);
        tree.folder(yearPath);
        for (int month = 1; month <= 12 && !tree.full(); ++month) {
            // Leaves out about 40 % of the months, so the years have gaps.
            if (random.chance(40)) continue;
            const std::string monthPath = yearPath + "/" + std::to_string(year) + "-" + twoDigits(month);
            tree.folder(monthPath);
            const int photos = random.between(10, 180);
            for (int i = 0; i < photos && !tree.full(); ++i) {
                tree.file(monthPath + "/IMG_" + std::to_string(1000 + random.below(9000)) + "_" + std::to_string(i) +
                          (random.chance(80) ? ".JPG" : ".HEIC"));
            }
        }
    }
}

void music(Tree& tree, const std::string& path) {
    auto& random = tree.random();
    tree.folder(path);
    for (const char* artist : kArtists) {
        if (tree.full()) return;
        const std::string artistPath = path + "/" + artist;
        tree.folder(artistPath);
        const int albums = random.between(1, 6);
        for (int album = 0; album < albums && !tree.full(); ++album) {
            const std::string albumPath = artistPath + "/Album " + std::to_string(album + 1) + " (" +
                                          std::to_string(1990 + random.below(34)) + ")";
            tree.folder(albumPath);
            const int tracks = random.between(8, 16);
            for (int track = 1; track <= tracks && !tree.full(); ++track) {
                tree.file(albumPath + "/" + twoDigits(track) + " " + random.pick(kWords) + " " + random.pick(kWords) + ".mp3");
            }
        }
    }
}

// Depth 5 is the last level. A start at 0 can go six levels deep, while project() starts its tests
// at 2 and its build output at 3 to keep them shallower.
void sources(Tree& tree, const std::string& path, int depth) {
    auto& random = tree.random();
    tree.folder(path);
    const int files = random.between(3, 30);
    for (int i = 0; i < files && !tree.full(); ++i) {
        tree.file(path + "/" + random.pick(kModules) + "_" + random.pick(kWords) + std::to_string(i) +
                  random.pick(kSourceExtensions));
    }
    if (depth >= 5) return;
    const int folders = random.between(0, depth == 0 ? 8 : 4);
    for (int i = 0; i < folders && !tree.full(); ++i) sources(tree, path + "/" + random.pick(kModules) + std::to_string(i), depth + 1);
}

// Follows Git's layout for loose objects: the first two hex digits of a 40-digit id name the
// folder and the other 38 the file.
void gitObjects(Tree& tree, const std::string& path) {
    auto& random = tree.random();
    tree.folder(path);
    tree.folder(path + "/objects");
    for (int prefix = 0; prefix < 256 && !tree.full(); ++prefix) {
        if (random.chance(30)) continue;
        static const char kHex[] = "0123456789abcdef";
        // Prefix 171 gives 171 / 16 = 10 and 171 % 16 = 11, so the folder is "ab".
        const std::string folder = path + "/objects/" + kHex[prefix / 16] + kHex[prefix % 16];
        tree.folder(folder);
        const int objects = random.between(1, 12);
        for (int i = 0; i < objects && !tree.full(); ++i) tree.file(folder + "/" + hex(random, 38));
    }
    // Made without asking full(), so every .git folder has these three entries even when the
    // target is reached among the objects.
    tree.folder(path + "/refs");
    tree.file(path + "/HEAD");
    tree.file(path + "/config");
}

// The top level holds 40 to 160 packages, nested ones 0 to 6. A quarter of the packages above
// depth 3 get a node_modules of their own, so the nesting ends at depth 3.
void dependencies(Tree& tree, const std::string& path, int depth) {
    auto& random = tree.random();
    tree.folder(path);
    const int packages = depth == 0 ? random.between(40, 160) : random.between(0, 6);
    if (depth == 0) tree.folder(path + "/.bin");
    for (int i = 0; i < packages && !tree.full(); ++i) {
        const std::string name = std::string(random.pick(kModules)) + "-" + random.pick(kWords) + std::to_string(i);
        const std::string package = path + "/" + name;
        tree.folder(package);
        tree.file(package + "/package.json");
        tree.file(package + "/README.md");
        for (const char* folder : {"/lib", "/dist"}) {
            // Each of the two folders is skipped on its own in 40 % of cases, so a package may
            // have both, one or neither.
            if (tree.full() || random.chance(40)) continue;
            tree.folder(package + folder);
            const int files = random.between(2, 20);
            for (int f = 0; f < files && !tree.full(); ++f) {
                tree.file(package + folder + "/" + random.pick(kModules) + std::to_string(f) + (random.chance(70) ? ".js" : ".d.ts"));
            }
        }
        // The link text is resolved from .bin, so "../name/lib" leads to the package beside it. It
        // dangles when the package's lib folder was skipped above.
        if (depth == 0 && random.chance(20)) tree.link("../" + name + "/lib", path + "/.bin/" + name);
        if (depth < 3 && random.chance(25)) dependencies(tree, package + "/node_modules", depth + 1);
    }
}

// Only src is made without a check, as the caller has just asked full(); each later part is left
// out once the target is reached.
void project(Tree& tree, const std::string& path) {
    auto& random = tree.random();
    tree.folder(path);
    sources(tree, path + "/src", 0);
    if (!tree.full()) sources(tree, path + "/tests", 2);
    if (!tree.full()) gitObjects(tree, path + "/.git");
    if (!tree.full() && random.chance(50)) dependencies(tree, path + "/node_modules", 0);
    if (!tree.full() && random.chance(50)) {
        tree.folder(path + "/build");
        sources(tree, path + "/build/CMakeFiles", 3);
    }
}

void cache(Tree& tree, const std::string& path) {
    auto& random = tree.random();
    tree.folder(path);
    for (const char* app : {"thumbnails", "fontconfig", "pip", "mesa_shader_cache", "browser"}) {
        if (tree.full()) return;
        const std::string appPath = path + "/" + app;
        tree.folder(appPath);
        const int folders = random.between(4, 40);
        for (int i = 0; i < folders && !tree.full(); ++i) {
            // Two hex digits allow 256 names, so a name can come up twice for one app; the files
            // of both rounds then share one folder.
            const std::string folder = appPath + "/" + hex(random, 2);
            tree.folder(folder);
            const int files = random.between(1, 30);
            for (int f = 0; f < files && !tree.full(); ++f) tree.file(folder + "/" + hex(random, 24));
        }
    }
}

// Puts 200 to 2500 files into a single folder with no subfolders. About half take document names,
// so the sought word turns up here too.
void downloads(Tree& tree, const std::string& path) {
    auto& random = tree.random();
    tree.folder(path);
    const int files = random.between(200, 2500);
    for (int i = 0; i < files && !tree.full(); ++i) {
        tree.file(path + "/" + (random.chance(50) ? documentName(random, i) : random.pick(kWords) + std::string("(") +
                                                                                std::to_string(i) + ").zip"));
    }
}

// The order matters for the last user: when the target is reached midway, the parts further down
// are missing from that home.
void home(Tree& tree, const std::string& path) {
    auto& random = tree.random();
    tree.folder(path);
    documents(tree, path + "/Documents", 0);
    if (!tree.full()) pictures(tree, path + "/Pictures");
    if (!tree.full()) music(tree, path + "/Music");
    if (!tree.full()) tree.folder(path + "/Projects");
    const int projects = random.between(2, 10);
    for (int i = 0; i < projects && !tree.full(); ++i) project(tree, path + "/Projects/" + random.pick(kModules) + "-app-" + std::to_string(i));
    if (!tree.full()) cache(tree, path + "/.cache");
    // Starting at depth 4 leaves levels 4, 5 and 6, and at most 4 subfolders in each.
    if (!tree.full()) documents(tree, path + "/.config", 4);
    if (!tree.full()) downloads(tree, path + "/Downloads");
}

}  // namespace

// DEPTH folders called "d", each inside the one before, with the file
// "bottom-d.txt" in the deepest: made by folder descriptors, since mkdir by path
// fails once the path passes PATH_MAX.
int folderChain(const std::string& root, long depth) {
    if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) return 1;
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Holds one descriptor between steps: the child is opened relative to its parent, and only
    // then is the parent closed. The depth is therefore not bound by the limit on open files. A
    // depth of 0 puts the file straight into the root.
    for (long level = 0; folder >= 0 && level < depth; ++level) {
        if (::mkdirat(folder, "d", 0755) != 0 && errno != EEXIST) break;
        // O_NOFOLLOW makes this fail if "d" is a symbolic link, so the chain cannot lead out of
        // the root.
        const int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    const int file = folder >= 0 ? ::openat(folder, "bottom-d.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
    if (folder >= 0) ::close(folder);
    if (file < 0) {
        std::fprintf(stderr, "cannot make the chain in %s: %s\n", root.c_str(), std::strerror(errno));
        return 1;
    }
    ::close(file);
    std::printf("%ld folders and a file in %s\n", depth, root.c_str());
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--chain") == 0) return folderChain(argv[2], std::atol(argv[3]));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [ENTRIES] [SEED]\n       %s --chain FOLDER DEPTH\n", argv[0], argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    // atol gives 0 for text that is not a number; the tree then counts as full at once and only
    // the root and "home" are made.
    const long target = argc > 2 ? std::atol(argv[2]) : 1'000'000;
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20240601;
    Tree tree(root, target, seed);
    tree.folder(root);
    tree.folder(root + "/home");
    // Ends because every home adds at least its own folder to the count.
    for (int round = 0; !tree.full(); ++round) {
        // The 19 names are used in turn. From round 19 on the round number is appended, giving
        // "alice19" and then "bob20", so no home is filled twice.
        const std::string user = std::string(kUsers[round % (sizeof kUsers / sizeof kUsers[0])]) +
                                 (round >= static_cast<int>(sizeof kUsers / sizeof kUsers[0]) ? std::to_string(round) : "");
        home(tree, root + "/home/" + user);
    }
    // One is taken off for the root folder itself, which Tree counted too.
    std::printf("%ld entries in %s\n", tree.entries() - 1, root.c_str());
    return 0;
}
