#include "platform/metadata/MimeTypes.h"

#include "platform/metadata/MimeDatabaseQueries.h"

#include <fnmatch.h>

#include <algorithm>

#include <fstream>
#include <memory>
#include <optional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace platform {

namespace {

std::string lowercasedASCII(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return lowered;
}

// The database's name patterns, sorted by what a name's type depends on. Nearly
// all are "*.ext": a name that only such patterns can match has the type of its
// longest matching suffix, so the answer for one suffix serves every name that
// ends with it. The few literal names and other patterns ("README*",
// "Makefile.*", "*~") go to the database name by name.
struct NamePatterns {
    std::unordered_set<std::string> suffixes;  // ".pdf", ".tar.gz", lower case
    std::unordered_set<std::string> literalNames;
    std::vector<std::string> otherPatterns;
    // The types each suffix pattern names, and the suffixes of case-sensitive
    // patterns; known only when the patterns came from the glob files.
    std::unordered_map<std::string, std::vector<std::string>> suffixTypes;
    std::unordered_set<std::string> caseSensitiveSuffixes;
    bool knowsTypes = false;

    void add(const std::string& pattern, const std::string& type = {}, bool caseSensitive = false) {
        const bool wild = pattern.find_first_of("*?[") != std::string::npos;
        const bool simple =
            pattern.size() > 2 && pattern.starts_with("*.") && pattern.find_first_of("*?[", 1) == std::string::npos;
        if (simple) {
            const std::string suffix = lowercasedASCII(std::string_view(pattern).substr(1));
            suffixes.insert(suffix);
            auto& types = suffixTypes[suffix];
            if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
            if (caseSensitive) caseSensitiveSuffixes.insert(suffix);
        } else if (!wild) {
            literalNames.insert(lowercasedASCII(pattern));
        } else {
            otherPatterns.push_back(pattern);
        }
    }

    // The patterns of the "globs2" files of the MIME folders the database reads
    // ("weight:type:pattern[:flags]" a line): reading them takes a millisecond,
    // where asking the database for every type's patterns has it parse some
    // 850 XML files. False when there is none.
    bool readGlobFiles() {
        const std::vector<std::string> files = mimeGlobFiles();
        for (const std::string& file : files) {
            std::ifstream in(file);
            std::string line;
            while (std::getline(in, line)) {
                if (line.empty() || line.front() == '#') continue;
                const auto first = line.find(':');
                const auto second = first == std::string::npos ? first : line.find(':', first + 1);
                if (second == std::string::npos) continue;
                const auto third = line.find(':', second + 1);
                const std::string pattern = line.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
                // "__NOGLOBS__" takes a type's patterns away: keeping them only
                // sends more names to the database, which still decides.
                if (pattern.empty() || pattern == "__NOGLOBS__") continue;
                const std::string flags = third == std::string::npos ? std::string() : line.substr(third + 1);
                add(pattern, line.substr(first + 1, second - first - 1), flags.find("cs") != std::string::npos);
            }
        }
        knowsTypes = !files.empty();
        return knowsTypes;
    }

    std::optional<std::vector<std::string>> allTypes(std::string_view name) const {
        if (!knowsTypes || !suffixKey(name)) return std::nullopt;
        const std::string lowered = lowercasedASCII(name);
        std::vector<std::string> all;
        for (std::size_t dot = lowered.find('.'); dot != std::string::npos; dot = lowered.find('.', dot + 1)) {
            const std::string suffix = lowered.substr(dot);
            if (caseSensitiveSuffixes.contains(suffix)) return std::nullopt;
            const auto types = suffixTypes.find(suffix);
            if (types == suffixTypes.end()) continue;
            for (const auto& type : types->second) {
                if (std::find(all.begin(), all.end(), type) == all.end()) all.push_back(type);
            }
        }
        return all;
    }

    std::optional<std::string> soleType(std::string_view name) const {
        auto all = allTypes(name);
        if (!all || all->size() != 1) return std::nullopt;
        return std::move(all->front());
    }

    // Never destroyed: a query thread may still be typing names while the
    // process exits and static objects go. Made on first use.
    static const NamePatterns& shared() {
        static const NamePatterns& patterns = *new NamePatterns([] {
            NamePatterns made;
            if (made.readGlobFiles()) return made;
            for (const std::string& glob : mimeGlobPatterns()) made.add(glob);
            return made;
        }());
        return patterns;
    }

    // The longest suffix (from a dot of the name) that a "*.ext" pattern names, as
    // the name writes it; none when the name needs the database itself.
    std::optional<std::string_view> suffixKey(std::string_view name) const {
        const std::string lowered = lowercasedASCII(name);
        if (literalNames.contains(lowered)) return std::nullopt;
        const std::string text(name);
        for (const auto& pattern : otherPatterns) {
            if (::fnmatch(pattern.c_str(), text.c_str(), FNM_CASEFOLD) == 0) return std::nullopt;
        }
        for (std::size_t dot = lowered.find('.'); dot != std::string::npos; dot = lowered.find('.', dot + 1)) {
            if (suffixes.contains(lowered.substr(dot))) return name.substr(dot);
        }
        return std::string_view();  // no pattern matches: the default type
    }
};

std::string_view lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

}  // namespace

MimeFacts mimeFactsOfFile(const std::string& path, bool isDirectory) {
    if (isDirectory) return mimeFactsOfTypeNamed("inode/directory");
    const std::string_view name = lastComponent(path);
    const auto key = NamePatterns::shared().suffixKey(name);
    if (!key) return mimeFactsOfFileName(path);
    // Per thread, so that walking threads do not queue for the database's lock.
    thread_local std::unordered_map<std::string, std::shared_ptr<const MimeFacts>> bySuffix;
    auto& facts = bySuffix[std::string(*key)];
    if (!facts) facts = std::make_shared<const MimeFacts>(mimeFactsOfFileName("x" + std::string(*key)));
    return *facts;
}

std::optional<std::string> mimeTypeByNameAlone(std::string_view name) { return NamePatterns::shared().soleType(name); }

std::optional<std::vector<std::string>> mimeTypesByNameAlone(std::string_view name) {
    return NamePatterns::shared().allTypes(name);
}

void loadMimeDatabase() {
    (void)NamePatterns::shared();
    // A type's comment reads the user's locale, which Qt also makes on first use.
    (void)mimeFactsOfFile("loaded.txt", false);
}

}  // namespace platform
