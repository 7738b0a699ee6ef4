// The read side of one index for searches: the word lookup and the word search,
// the name search over every stored item, search results from stored records,
// and the children of a stored folder. Scans read batch by batch, holding the
// store's lock only while a batch is read; the word search of a content search,
// each range of the name search and a folder's children are each read in one
// transaction.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/Language/UnicodeText.h"
#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/contentindex/PackedIDList.h"
#include "Corvix/contentindex/PartsOnThreads.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/NumberBuffer.h"
#include "Corvix/search/SearchResult.h"
#include "Corvix/search/SearchResultsBucket.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/MountTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace corvix {
namespace {

void logFailure(const char* function, const std::exception& error) {
    if (Logger::shouldLog.load(std::memory_order_relaxed)) logFunc(__FILE__, __LINE__, function, error.what());
}

// Seconds since 1970 of a stored date (seconds since 2001); an unsettled date is unknown.
std::int64_t unixSeconds(std::int32_t stored) {
    if (stored == ContentIndex::FSItem::kUnsettledDate) return 0;
    return static_cast<std::int64_t>(stored) + static_cast<std::int64_t>(platform::Date::kReferenceDateUnixSeconds);
}

// The name stage of the name search: whether every item passes (the query's or
// lets its commands stand without the name words), else none.
bool everyNamePasses(const QueryContainer& query) {
    if (query.commandsFoundInQuery.empty()) return false;
    if (query.includesORStatement()) {
        const auto& parts = query.searchWordParts();
        if (!parts.empty()) {
            const auto& last = parts.back();
            if (last.textLowered == "or" && !last.wasInQuotes && !last.isAfterAColon) return true;
        }
    }
    return query.booleanExpr.hasCommandUnderOr();
}

// Threads that read the records side by side.
std::size_t recordScanParts() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8); }

// The parts of the work a walk waits for at its start: the scan of every
// record for its stored listings, and the looks at their folders on disk (a
// status call each, tens of thousands of them, which the kernel answers on
// every core at once). One per core: the walk has nothing else to run.
std::size_t listingParts() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16); }

// The share [begin, end) of `count` items of thread `part` of `parts`.
std::pair<std::size_t, std::size_t> shareOf(std::size_t count, std::size_t part, std::size_t parts) {
    const std::size_t each = (count + parts - 1) / parts;
    return {std::min(count, part * each), std::min(count, (part + 1) * each)};
}

// Reads every item record in ranges of their keys on `parts` threads (the
// caller's among them), each range in a read-only transaction of its own
// (readers share the store's lock, and a writer waits for one range at most):
// range 0 holds the ids 1 to 9, range r the ids whose decimal text begins with
// r + 9 (10 to 99). Ranges go to whichever part is free, so that the parts stay
// busy alike whatever the ids' leading digits. `visit(part, reading, item)`
// gets each record that decodes under its own id's key, undecoded past its name (the id counter that
// shares the group, like a damaged record, does not decode; a record under
// another id's key is damage, as pathFor() finds); `rangeDone(part)` follows
// each range, and `damaged(part)`, where given, each record of the ranges that
// is not visited. Throws the first failure once every part has stopped.
using RecordVisit = std::function<void(std::size_t part, lmdb::Database::Reading& reading,
                                       const ContentIndex::FSItem::View& item, lmdb::ByteView record)>;
void scanItemRecords(SimpleLMDB& db, std::size_t parts, const RecordVisit& visit,
                     const std::function<void(std::size_t)>& rangeDone,
                     const std::function<void(std::size_t)>& damaged = nullptr) {
    constexpr std::size_t kRanges = 91;
    std::atomic<std::size_t> nextRange{0};
    const auto scanPart = [&](std::size_t part) {
        try {
            for (std::size_t range = nextRange.fetch_add(1); range < kRanges; range = nextRange.fetch_add(1)) {
                db.read([&](lmdb::Database::Reading& reading) {
                    auto each = [&](lmdb::ByteView key, lmdb::ByteView value) {
                        const auto item = ContentIndex::FSItem::viewOf(value);
                        if (!item) {
                            if (damaged) damaged(part);
                            return true;
                        }
                        char digits[16];
                        const auto end = std::to_chars(digits, digits + sizeof digits, item->fsid).ptr;
                        if (lmdb::textOf(key).substr(1) != std::string_view(digits, static_cast<std::size_t>(end - digits))) {
                            if (damaged) damaged(part);
                            return true;
                        }
                        visit(part, reading, *item, value);
                        return true;
                    };
                    std::string key(ContentIndex::kItemGroup);
                    if (range == 0) {
                        for (char digit = '1'; digit <= '9'; ++digit) {
                            key.resize(1);
                            key.push_back(digit);
                            reading.value(lmdb::bytesOf(key), [&](lmdb::ByteView value) { each(lmdb::bytesOf(key), value); });
                        }
                    } else {
                        key += std::to_string(range + 9);
                        reading.eachWithPrefix(lmdb::bytesOf(key), each);
                    }
                });
                rangeDone(part);
            }
        } catch (...) {
            nextRange.store(kRanges);  // a part of the items is not all of them: the others stop too
            throw;
        }
    };
    onThreads(parts, scanPart);
}

// Up to this many parts read the stored words side by side.
constexpr std::size_t kWordScanParts = 8;

// Every first byte of a stored word once, those that begin the most words of a
// text first (the letters by how often words begin with them, then the digits).
const std::array<std::uint8_t, 256>& wordScanOrder() {
    static const std::array<std::uint8_t, 256> order = [] {
        std::array<std::uint8_t, 256> made{};
        std::array<bool, 256> placed{};
        std::size_t next = 0;
        for (const char c : std::string_view("scpabmtdrfhegilwonuvkjyqzx0123456789")) {
            const auto byte = static_cast<std::uint8_t>(c);
            made[next++] = byte;
            placed[byte] = true;
        }
        for (std::size_t byte = 0; byte < 256; ++byte) {
            if (!placed[byte]) made[next++] = static_cast<std::uint8_t>(byte);
        }
        return made;
    }();
    return order;
}

}  // namespace

std::vector<WordContainer> ContentIndex::findWordInWordContainers(const std::string& word, bool wholeWords) {
    std::vector<WordContainer> containers;
    auto db = store();
    if (!db) return containers;
    platform::Data last;
    try {
        while (auto batch = db->nextKeyValueBatch(last, kWordGroup, kScanBatchSize)) {
            for (auto& [key, value] : *batch) {
                const std::string_view stored = std::string_view(key).substr(1);
                if (isMarkerKey(stored)) continue;
                const bool keep = wholeWords ? stored == word : stored.find(word) != std::string_view::npos;
                if (keep) containers.emplace_back(std::string(stored), std::move(value), false);
            }
        }
    } catch (const std::exception& error) {
        logFailure("findWordInWordContainers(_:wholeWords:)", error);
    }
    return containers;
}

std::unordered_set<std::string> ContentIndex::documentIDsToPaths(const std::vector<std::uint32_t>& ids) {
    std::unordered_set<std::string> paths;
    for (std::uint32_t id : ids) {
        if (auto path = pathFor(id)) paths.insert(std::move(*path));
    }
    return paths;
}

std::unordered_map<std::uint32_t, std::int64_t> ContentIndex::searchContentIDs(const std::vector<std::string>& forWords,
                                                                               const std::vector<std::string>& excluding,
                                                                               bool wholeWords, bool allWords) {
    return searchContentAndWholeText(forWords, excluding, wholeWords, allWords, false).found;
}

ContentIndex::WordSearchAnswer ContentIndex::searchContentAndWholeText(const std::vector<std::string>& forWords,
                                                                       const std::vector<std::string>& excluding,
                                                                       bool wholeWords, bool allWords,
                                                                       bool wholeText, const HoldsWord& holds) {
    // One entry of either list, with its postings merged over the stored words
    // that hold it; a document listed under several keeps the count of the last.
    struct Asked {
        const std::string* word;
        std::string folded;
        bool isExcluded;
        std::unordered_map<std::uint32_t, std::uint16_t> merged;
    };
    std::vector<Asked> asked;
    asked.reserve(forWords.size() + excluding.size());
    auto ask = [&](const std::vector<std::string>& words, bool isExcluded) {
        for (const auto& word : words) {
            // The index keeps lower-cased words: a capitalised query word finds them too.
            std::string folded = lowercased(word);
            if (folded.empty()) continue;  // an empty word would hold every stored word
            asked.push_back({&word, std::move(folded), isExcluded, {}});
        }
    };
    ask(forWords, false);
    ask(excluding, true);

    // The stored words are read in parts side by side, each in a read-only
    // transaction of its own (readers share the store's lock). Each part takes
    // the words of one first byte after another from a shared list, letters
    // that begin many words first, so that no part is left with a large letter
    // when the others are done. A document's count is then the one of the
    // greatest word that holds the entry: the last in key order, as one pass
    // over all the words would leave it.
    struct Posting {
        std::uint8_t firstByte = 0;
        std::uint16_t count = 0;
    };
    using PartPostings = std::vector<std::unordered_map<std::uint32_t, Posting>>;  // by entry of `asked`
    const std::size_t parts =
        asked.empty() ? 0 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kWordScanParts);
    std::vector<PartPostings> postings(parts, PartPostings(asked.size()));
    const auto& firstBytes = wordScanOrder();
    std::atomic<std::size_t> nextFirstByte{0};
    const auto db = store();
    auto scanPart = [&](std::size_t part) {
        return db && db->read([&](lmdb::Database::Reading& reading) {
            auto& found = postings[part];
            std::string prefix(kWordGroup);
            prefix.push_back('\0');
            for (auto taken = nextFirstByte.fetch_add(1, std::memory_order_relaxed); taken < firstBytes.size();
                 taken = nextFirstByte.fetch_add(1, std::memory_order_relaxed)) {
                const std::uint8_t first = firstBytes[taken];
                prefix.back() = static_cast<char>(first);
                reading.eachWithPrefix(lmdb::bytesOf(prefix), [&](lmdb::ByteView key, lmdb::ByteView value) {
                    const std::string_view stored = lmdb::textOf(key).substr(1);
                    if (isMarkerKey(stored)) return true;
                    std::optional<WordContainer> container;
                    // Whether the key is text is asked only of one that holds a
                    // word: nearly every key holds none, and the answer is the same.
                    std::optional<bool> isText;
                    for (std::size_t entry = 0; entry < asked.size(); ++entry) {
                        const auto& wanted = asked[entry].folded;
                        const bool held = holds ? stored.find(wanted) != std::string_view::npos && holds(stored, wanted)
                                          : wholeWords ? stored == wanted
                                                       : stored.find(wanted) != std::string_view::npos;
                        if (!held) continue;
                        if (!isText) isText = lmdb::isValidUTF8(key);
                        if (!*isText) return true;
                        if (!container) {
                            container.emplace(std::string(stored), platform::Data(value.begin(), value.end()), false);
                        }
                        for (const auto& [id, count] : container->documentsAndUsage()) {
                            found[entry][id] = {static_cast<std::uint8_t>(first), count};
                        }
                    }
                    return true;
                });
            }
        });
    };

    WordSearchAnswer answer;
    std::vector<std::uint32_t> dead;
    try {
        std::vector<char> readable(parts + 1, 0);
        // The removed documents and those whose words are whole, read beside
        // the words (the list of the latter names nearly every document).
        const auto readLists = [&] {
            const bool read = db && db->read([&](lmdb::Database::Reading& reading) {
                const std::string deadKey = SimpleLMDB::makeKey(kDeadListGroup, kDeadListKey);
                reading.value(lmdb::bytesOf(deadKey), [&](lmdb::ByteView bytes) { dead = unpackStored(bytes); });
                if (wholeText) {
                    const std::string wholeTextKey = SimpleLMDB::makeKey(kWordGroup, kWholeTextWordsKey);
                    reading.value(lmdb::bytesOf(wholeTextKey), [&](lmdb::ByteView bytes) {
                        WordContainer container(kWholeTextWordsKey, platform::Data(bytes.begin(), bytes.end()), true);
                        answer.wholeText = container.documents();
                    });
                    const std::string separatedKey = SimpleLMDB::makeKey(kWordGroup, kSeparatedWordEndsKey);
                    reading.value(lmdb::bytesOf(separatedKey), [&](lmdb::ByteView bytes) {
                        WordContainer container(kSeparatedWordEndsKey, platform::Data(bytes.begin(), bytes.end()), true);
                        answer.separatedWordEnds = container.documents();
                    });
                }
            });
            for (auto* ids : {&answer.wholeText, &answer.separatedWordEnds}) {
                if (!std::is_sorted(ids->begin(), ids->end())) std::sort(ids->begin(), ids->end());
            }
            return read;
        };
        onThreads(parts + 1, [&](std::size_t part) {
            readable[part] = (part == parts ? readLists() : scanPart(part)) ? 1 : 0;
        });
        // A store closed between the parts answers nothing rather than a part of the words.
        answer.readable = std::find(readable.begin(), readable.end(), 0) == readable.end();
    } catch (const std::exception& error) {
        logFailure("searchContent(forWords:excluding:wholeWords:allWords:)", error);
        return WordSearchAnswer{{}, {}, {}, false};
    }
    if (!answer.readable) return answer;
    for (std::size_t entry = 0; entry < asked.size(); ++entry) {
        std::unordered_map<std::uint32_t, Posting> merged;
        for (auto& part : postings) {
            for (const auto& [id, posting] : part[entry]) {
                auto [at, added] = merged.try_emplace(id, posting);
                if (!added && at->second.firstByte < posting.firstByte) at->second = posting;
            }
        }
        auto& into = asked[entry].merged;
        into.reserve(merged.size());
        for (const auto& [id, posting] : merged) into.emplace(id, posting.count);
    }

    // Each document's tally: the entries that hit it, and the count of each
    // word (entries with the same word share one, the last entry's count
    // standing), in one row of `counts` per document rather than a map each.
    const std::size_t entries = asked.size();
    std::vector<std::size_t> slotOf(entries);
    for (std::size_t entry = 0; entry < entries; ++entry) {
        slotOf[entry] = entry;
        for (std::size_t earlier = 0; earlier < entry; ++earlier) {
            if (*asked[earlier].word == *asked[entry].word) {
                slotOf[entry] = earlier;
                break;
            }
        }
    }
    struct Tally {
        std::size_t row = 0;
        int matchedWords = 0;
        int excludingWords = 0;
    };
    std::unordered_map<std::uint32_t, Tally> tallies;
    tallies.reserve(entries == 0 ? 0 : asked.front().merged.size());
    std::vector<std::int32_t> counts;  // -1: the word did not hit the document
    for (std::size_t entry = 0; entry < entries; ++entry) {
        for (const auto& [id, count] : asked[entry].merged) {
            auto [at, added] = tallies.try_emplace(id, Tally{counts.size() / std::max<std::size_t>(entries, 1)});
            if (added) counts.resize(counts.size() + entries, -1);
            counts[at->second.row * entries + slotOf[entry]] = count;
            ++(asked[entry].isExcluded ? at->second.excludingWords : at->second.matchedWords);
        }
    }
    const std::unordered_set<std::uint32_t> deadSet(dead.begin(), dead.end());
    const int wanted = static_cast<int>(forWords.size());
    answer.found.reserve(tallies.size());
    for (const auto& [id, tally] : tallies) {
        const bool matches = allWords ? tally.matchedWords == wanted : tally.matchedWords > 0;
        if (!matches || tally.excludingWords != 0 || deadSet.contains(id)) continue;
        std::int64_t score = 0;
        for (std::size_t slot = 0; slot < entries; ++slot) {
            if (const auto count = counts[tally.row * entries + slot]; count >= 0) score += count;
        }
        answer.found[id] = score;
    }
    return answer;
}

std::unordered_map<std::string, std::int64_t> ContentIndex::searchContent(const std::vector<std::string>& forWords,
                                                                          const std::vector<std::string>& excluding,
                                                                          bool wholeWords, bool allWords) {
    std::unordered_map<std::string, std::int64_t> found;
    for (const auto& [id, score] : searchContentIDs(forWords, excluding, wholeWords, allWords)) {
        auto path = pathFor(id);
        if (!path) continue;  // a removed document
        found[std::move(*path)] = score;
    }
    return found;
}

std::vector<ContentIndex::FSItem> ContentIndex::storedChildren(std::uint32_t folderID) {
    std::vector<FSItem> children;
    const auto db = store();
    if (!db) return children;
    db->read([&](lmdb::Database::Reading& reading) {
        std::vector<std::uint32_t> ids;
        const std::string listKey = SimpleLMDB::makeKey(kChildListGroup, std::to_string(folderID));
        reading.value(lmdb::bytesOf(listKey), [&](lmdb::ByteView bytes) { unpackAscendingIDs(bytes, ids); });
        // The records in one pass of a cursor (a folder's children have ids
        // close together, so mostly on few pages), kept in the list's order.
        std::vector<std::string> recordKeys;
        recordKeys.reserve(ids.size());
        for (std::uint32_t id : ids) recordKeys.push_back(std::string(kItemGroup) + std::to_string(id));
        std::vector<lmdb::ByteView> keys;
        keys.reserve(recordKeys.size());
        for (const auto& key : recordKeys) keys.push_back(lmdb::bytesOf(key));
        std::vector<std::optional<FSItem>> found(ids.size());
        reading.values(keys, [&](std::size_t index, lmdb::ByteView bytes) { found[index] = FSItem::fromData(bytes); });
        children.reserve(ids.size());
        for (auto& child : found) {
            if (child) children.push_back(std::move(*child));
        }
    });
    return children;
}

SearchResult ContentIndex::fsItemToSearchResult(const FSItem& item, const std::string& path) const {
    return fsItemToSearchResult(item, path, isTargetMounted());
}

SearchResult ContentIndex::fsItemToSearchResult(const FSItem& item, const std::string& path, bool targetMounted) {
    const bool directory = item.isDirectory();
    const std::uint64_t size = directory || item.size < 0 ? 0 : static_cast<std::uint64_t>(item.size);
    const std::int64_t created = directory ? 0 : unixSeconds(item.creationDate);
    const std::int64_t modified = directory ? 0 : unixSeconds(item.modificationDate);
    return SearchResult(SearchResultSupplier::CompactContentIndex, std::nullopt, path, directory, size, modified, created,
                        0, false, targetMounted);
}

namespace {

// The path of a stored item, made from the records of its folders, read in the
// caller's transaction, with the paths of the folders made so far kept in
// `folders` (the items of a name search share most of theirs). None where a
// record is missing or damaged, a cycle among them included.
std::optional<std::string> pathInReading(lmdb::Database::Reading& reading, const std::string& base,
                                         const ContentIndex::FSItem& item,
                                         std::unordered_map<std::uint32_t, std::string>& folders) {
    using FSItem = ContentIndex::FSItem;
    if (!FSItem::isSafeName(item.name)) return std::nullopt;
    std::vector<std::pair<std::uint32_t, std::string>> chain;  // the folders not made yet, the innermost first
    std::unordered_set<std::uint32_t> visited{item.fsid};
    std::string path;
    std::string key(ContentIndex::kItemGroup);
    for (std::uint32_t current = item.parentID;;) {
        if (current == 0) {
            path = base;
            break;
        }
        if (const auto known = folders.find(current); known != folders.end()) {
            path = known->second;
            break;
        }
        if (!visited.insert(current).second) return std::nullopt;
        key.resize(1);
        key += std::to_string(current);
        std::optional<FSItem> folder;
        reading.value(lmdb::bytesOf(key), [&](lmdb::ByteView bytes) { folder = FSItem::fromData(bytes); });
        if (!folder || folder->fsid != current || !FSItem::isSafeName(folder->name)) return std::nullopt;
        chain.emplace_back(current, std::move(folder->name));
        current = folder->parentID;
    }
    const auto append = [&path](const std::string& name) {
        if (path.empty() || path.back() != '/') path.push_back('/');
        path.append(name);
    };
    for (auto folder = chain.rbegin(); folder != chain.rend(); ++folder) {
        append(folder->second);
        folders.emplace(folder->first, path);
    }
    append(item.name);
    return path;
}

}  // namespace

std::optional<std::string> ContentIndex::pathFor(std::uint32_t id) {
    const auto db = store();
    if (!db) return std::nullopt;
    const auto base = basePath();
    if (!base || base->empty()) return std::nullopt;
    std::optional<std::string> path;
    try {
        db->read([&](lmdb::Database::Reading& reading) {
            const std::string key = std::string(kItemGroup) + std::to_string(id);
            std::optional<FSItem> item;
            reading.value(lmdb::bytesOf(key), [&](lmdb::ByteView bytes) { item = FSItem::fromData(bytes); });
            if (!item || item->fsid != id) return;  // removed, or damage
            std::unordered_map<std::uint32_t, std::string> folders;
            path = pathInReading(reading, *base, *item, folders);
        });
    } catch (const lmdb::LMDBError&) {
        return std::nullopt;
    }
    return path;
}

void ContentIndex::searchForFSItemNames(const QueryContainer& query,
                                        const std::function<void(std::vector<SearchResult>)>& results) {
    LogFunc("name search of " + displayName() + " (" + localDBFile_.string() + ")");
    const bool everyItem = everyNamePasses(query);
    auto passes = [&](std::string_view name) {
        if (everyItem) return true;
        if (query.commandsFoundInQuery.empty() && query.searchWords.empty()) return false;
        return query.fsItemNameStringIncludesWordsFromQuery(name, false);
    };
    const auto db = store();
    const auto base = basePath();
    const bool targetMounted = isTargetMounted();
    SearchResultsBucket bucket;
    if (!db || !base || base->empty()) {
        results(bucket.empty());
        return;
    }
    std::mutex delivering;
    const std::size_t parts = recordScanParts();
    std::vector<std::unordered_map<std::uint32_t, std::string>> folders(parts);
    std::vector<std::vector<SearchResult>> found(parts);
    scanItemRecords(
        *db, parts,
        [&](std::size_t part, lmdb::Database::Reading& reading, const FSItem::View& view, lmdb::ByteView record) {
            if (!passes(view.name)) return;
            const auto item = FSItem::fromData(record);
            if (!item) return;
            if (auto path = pathInReading(reading, *base, *item, folders[part])) {
                found[part].push_back(fsItemToSearchResult(*item, *path, targetMounted));
            }
        },
        [&](std::size_t part) {
            if (found[part].empty()) return;
            std::lock_guard hold(delivering);
            bucket.add(std::move(found[part]));
            found[part].clear();
            if (bucket.isTimeToEmpty()) results(bucket.empty());
        });
    results(bucket.empty());
    LogFunc("name search of " + displayName() + " done");
}

// What the folders of the listings are looked at on disk by, and what they
// were read from, kept while the looks go on (also after the listings are
// put together: the walk that takes them goes on beside them).
struct ContentIndex::StoredListings::Looks {
    struct Stored {
        std::uint32_t fsid;
        std::uint32_t parentID;
        std::int32_t modificationDate;
        bool isDirectory;
        // Where its name is in its part's names; the view of it is made once
        // they are all read.
        std::uint32_t nameStart;
        std::uint32_t nameLength;
        std::string_view name;
    };
    // What each part of the scan reads, on a cache line of its own: the parts
    // write their own counts and lists for every record, and sharing a line
    // would make each write wait for the others' (most of the scan's time,
    // measured).
    struct alignas(64) Part {
        // In blocks that stay where they are as more are read: growing one
        // block would copy what it holds onto fresh pages each time.
        std::deque<Stored> read;
        // The names of the records read, each followed by a NUL: the entries'
        // names are views of them.
        std::string names;
        std::size_t scanned = 0;
        // The folders of records whose names no listing shows (damage): their
        // records lack an entry they hold.
        std::vector<std::uint32_t> damagedIn;
    };
    std::vector<Part> parts;
    std::vector<const Stored*> folders;  // by position; the top has no record
    std::size_t positions = 1;
    // A folder's position by its id: through the table where ids are dense,
    // else through the map.
    bool dense = true;
    std::size_t tableSize = 0;
    std::unique_ptr<std::uint32_t[]> positionOfID;
    std::unordered_map<std::uint32_t, std::uint32_t> sparsePositions;
    // Dates before this one are vouched for.
    std::int32_t currentBefore = 0;
    std::string top;
    std::function<bool(std::string_view path)> lookAtFolder;
    // By position: what was seen of each folder, by the looks or by the walk.
    std::unique_ptr<DirectoryIterator::SharedLook[]> seen;
    std::atomic<std::size_t> nextToLook{1};
    std::atomic<bool> ended{false};
    std::mutex waiting;
    std::future<void> looking;

    Looks() = default;
    Looks(const Looks&) = delete;
    Looks& operator=(const Looks&) = delete;
    ~Looks() { end(); }

    std::uint32_t positionFor(std::uint32_t id) const {
        if (id == 0) return 0;
        if (dense) return id < tableSize ? positionOfID[id] : kNoFolder;
        const auto found = sparsePositions.find(id);
        return found == sparsePositions.end() ? kNoFolder : found->second;
    }
    bool vouchedDate(std::int32_t date) const {
        return date != 0 && date != FSItem::kUnsettledDate && date < currentBefore;
    }
    // Takes folders not yet looked at until none is left or the looks end.
    void lookAtSome();
    // Waits for the looks (after `end()`, for those under way only).
    void wait() {
        std::lock_guard hold(waiting);
        if (!looking.valid()) return;
        try {
            looking.get();
        } catch (const std::exception& error) {
            // Those not looked at are looked at by the walk.
            logFailure("storedListings(keepFile:)", error);
        }
    }
    void end() {
        ended.store(true, std::memory_order_relaxed);
        wait();
    }
};

void ContentIndex::StoredListings::Looks::lookAtSome() {
    constexpr std::size_t kFoldersPerTake = 64;
    const platform::FileDescriptor topFolder(::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!topFolder.isOpen()) return;  // looked at by the walk
    const uid_t user = ::geteuid();
    // The folders up from the one looked at that are not in the last one's
    // path, and that path's folders (from the top) with its length up to
    // each: folders taken in turn mostly share their parent.
    std::vector<std::uint32_t> chain;
    std::vector<std::pair<std::uint32_t, std::size_t>> lastPath;
    std::string path;
    const std::size_t below = top == "/" ? 1 : top.size() + 1;
    // The end is seen at each folder: it is waited for.
    for (std::size_t begin = nextToLook.fetch_add(kFoldersPerTake); begin < positions;
         begin = nextToLook.fetch_add(kFoldersPerTake)) {
        for (std::size_t position = begin; position < std::min(positions, begin + kFoldersPerTake); ++position) {
            if (ended.load(std::memory_order_relaxed)) return;
            const Stored& folder = *folders[position];
            if (!vouchedDate(folder.modificationDate)) continue;
            // Its path, from the names of the folders up to the top; none
            // where the chain breaks or runs longer than any path (a cycle).
            chain.clear();
            std::size_t shared = 0;  // of lastPath's folders
            bool reached = false;
            for (std::uint32_t at = static_cast<std::uint32_t>(position); at != kNoFolder && chain.size() < PATH_MAX / 2;) {
                const auto known =
                    std::find_if(lastPath.begin(), lastPath.end(), [at](const auto& entry) { return entry.first == at; });
                if (known != lastPath.end()) {
                    shared = static_cast<std::size_t>(known - lastPath.begin()) + 1;
                    reached = true;
                    break;
                }
                chain.push_back(at);
                at = positionFor(folders[at]->parentID);
                if (at == 0) {
                    reached = true;
                    break;
                }
            }
            if (!reached) continue;
            lastPath.resize(shared);
            path.resize(shared == 0 ? top.size() : lastPath.back().second);
            if (shared == 0) path.assign(top);
            for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
                if (path.empty() || path.back() != '/') path.push_back('/');
                path.append(folders[*at]->name);
                lastPath.emplace_back(*at, path.size());
            }
            // Claimed first: a walk that comes to it meanwhile looks itself.
            if (path.size() >= PATH_MAX || !lookAtFolder(path) || !seen[position].claim()) continue;
            seen[position].publish(DirectoryIterator::lookAtKnownFolder(
                topFolder.get(), path.c_str() + below,
                folder.modificationDate + static_cast<std::int64_t>(platform::Date::kReferenceDateUnixSeconds), user));
        }
    }
}

ContentIndex::StoredListings::StoredListings() = default;
ContentIndex::StoredListings::~StoredListings() = default;
ContentIndex::StoredListings::StoredListings(StoredListings&&) noexcept = default;
ContentIndex::StoredListings& ContentIndex::StoredListings::operator=(StoredListings&&) noexcept = default;

void ContentIndex::StoredListings::awaitLooks() const {
    if (looks_) looks_->wait();
}

void ContentIndex::StoredListings::endLooks() const {
    if (looks_) looks_->end();
}

ContentIndex::StoredListings ContentIndex::storedListings(const std::function<bool(std::string_view name)>& keepFile,
                                                         const std::function<bool(std::string_view path)>& lookAtFolder) {
    StoredListings listings;
    const auto db = store();
    const auto base = basePath();
    if (!db || !base || base->empty() || state() != ContentIndexLMDBState::none) return listings;
    // The start of the last completed build, as the file says it now: none
    // while a build runs (in this process or another), and another one after a
    // build ended while the records were read.
    const auto completedBuildStart = [&db]() -> std::optional<platform::Date> {
        try {
            const auto bytes = db->get<platform::Data>(kDocumentInfoGroup, kDocumentInfoKey);
            if (!bytes) return std::nullopt;
            return DocumentInfo::fromJSONText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))
                .lastUpdateStarted;
        } catch (const std::exception& error) {
            logFailure("storedListings(keepFile:)", error);
            return std::nullopt;
        }
    };
    const auto started = completedBuildStart();
    if (!started) return listings;
    // A folder vouched for was last changed a whole second before the build
    // began. The second more than its start's own covers the file system's
    // clock, which runs a tick behind the system's: a change just after the
    // start can carry a time just before it.
    const std::int32_t currentBefore = FSItem::dateToInt32(*started) - 1;

    listings.looks_ = std::make_unique<StoredListings::Looks>();
    using Looks = StoredListings::Looks;
    Looks* const looks = listings.looks_.get();
    looks->currentBefore = currentBefore;
    const std::size_t parts = listingParts();
    auto& partsRead = looks->parts;
    partsRead.resize(parts);
    // Records that do not decode, or not under their own id, hold an entry of
    // some folder, which one is not known: then no folder is vouched for.
    std::atomic<bool> undecoded{false};
    try {
        scanItemRecords(
            *db, parts,
            [&](std::size_t part, lmdb::Database::Reading&, const FSItem::View& item, lmdb::ByteView) {
                auto& mine = partsRead[part];
                ++mine.scanned;
                if (!FSItem::isSafeName(item.name)) {
                    mine.damagedIn.push_back(item.parentID);
                    return;
                }
                if (!item.isDirectory() && !keepFile(item.name)) return;
                const auto nameStart = static_cast<std::uint32_t>(mine.names.size());
                mine.names.append(item.name).push_back('\0');
                mine.read.push_back({item.fsid, item.parentID, item.modificationDate, item.isDirectory(), nameStart,
                                     static_cast<std::uint32_t>(item.name.size()), {}});
            },
            [](std::size_t) {}, [&](std::size_t) { undecoded.store(true, std::memory_order_relaxed); });
    } catch (const std::exception& error) {
        logFailure("storedListings(keepFile:)", error);
        return {};
    }
    if (undecoded.load() || completedBuildStart() != started) return {};

    // Positions: the top (no record of its own) at 0, then the folders part
    // after part. A folder's id gives its position through a table as long as
    // the greatest id where ids are dense (handed out from 1, with gaps where
    // records were replaced), else (a damaged or odd file) through a hash.
    // Each id is read once (the scan takes a record only under its own id's
    // key), so each folder has one position. What goes over every record runs
    // on several threads, a part of the records each.
    constexpr std::uint32_t kNone = StoredListings::kNoFolder;
    std::vector<std::uint32_t> greatestOfPart(parts, 0);
    std::vector<std::uint32_t> firstPosition(parts + 1, 1);
    std::size_t& positions = looks->positions;
    const auto positionFor = [looks](std::uint32_t id) { return looks->positionFor(id); };
    std::vector<const Looks::Stored*>& folders = looks->folders;  // by position; the top has no record
    std::unique_ptr<std::atomic<std::size_t>[]> next;
    std::vector<std::size_t> start;
    std::vector<std::int64_t> dates;
    inSteps(parts, {
        [&](std::size_t part, std::size_t) {
            std::uint32_t count = 0;
            const std::string_view names = partsRead[part].names;
            for (auto& stored : partsRead[part].read) {
                stored.name = names.substr(stored.nameStart, stored.nameLength);
                if (!stored.isDirectory) continue;
                greatestOfPart[part] = std::max(greatestOfPart[part], stored.fsid);
                ++count;
            }
            firstPosition[part + 1] = count;
        },
        [&](std::size_t part, std::size_t) {
            if (part != 0) return;
            std::size_t records = 0;
            for (std::size_t each = 0; each < parts; ++each) {
                records += partsRead[each].scanned;
                firstPosition[each + 1] += firstPosition[each];
            }
            positions = firstPosition[parts];
            const auto greatest = *std::max_element(greatestOfPart.begin(), greatestOfPart.end());
            looks->dense = greatest <= 16 * records + 4096;
            looks->tableSize = looks->dense ? static_cast<std::size_t>(greatest) + 1 : 0;
            looks->positionOfID.reset(new std::uint32_t[looks->tableSize]);
            folders.assign(positions, nullptr);
        },
        [&](std::size_t part, std::size_t threads) {
            const auto [begin, end] = shareOf(looks->tableSize, part, threads);
            std::fill(looks->positionOfID.get() + begin, looks->positionOfID.get() + end, kNone);
        },
        [&](std::size_t part, std::size_t) {
            std::uint32_t position = firstPosition[part];
            for (const auto& stored : partsRead[part].read) {
                if (!stored.isDirectory) continue;
                if (looks->dense) looks->positionOfID[stored.fsid] = position;
                folders[position++] = &stored;
            }
        },
        [&](std::size_t part, std::size_t) {
            if (part != 0) return;
            if (!looks->dense) {
                for (std::uint32_t position = 1; position < positions; ++position) {
                    looks->sparsePositions.emplace(folders[position]->fsid, position);
                }
            }
            next.reset(new std::atomic<std::size_t>[positions]);
            for (std::size_t position = 0; position < positions; ++position) next[position].store(0, std::memory_order_relaxed);
        },
    });
    const std::string top = base->size() > 1 && base->back() == '/' ? base->substr(0, base->size() - 1) : *base;
    // The folders are looked at on disk (a status call each, most of a walk's
    // time where the index is current) on threads of their own while these
    // threads put the entries in place, and on while the walk goes: the names
    // and positions they read are settled by now. A walk that comes to a
    // folder first looks itself (SharedLook). Where they cannot be started, the
    // walk looks at every folder.
    if (lookAtFolder) {
        looks->top = top;
        looks->lookAtFolder = lookAtFolder;
        looks->seen.reset(new DirectoryIterator::SharedLook[positions]);
        try {
            looks->looking = std::async(std::launch::async, [looks] {
                onThreads(listingParts(), [looks](std::size_t) { looks->lookAtSome(); });
            });
        } catch (const std::exception& error) {
            logFailure("storedListings(keepFile:)", error);
        }
    }
    listings.contents_.resize(positions);
    std::atomic<std::size_t> vouched{0};
    inSteps(parts, {
        // The entries, folder after folder in one list: counted first, then
        // put in place. Every folder's are kept, vouched for or not: a walk that
        // lists a folder still finds its subfolders' positions among them.
        [&](std::size_t part, std::size_t) {
            for (const auto& stored : partsRead[part].read) {
                if (const auto position = positionFor(stored.parentID); position != kNone) {
                    next[position].fetch_add(1, std::memory_order_relaxed);
                }
            }
        },
        [&](std::size_t part, std::size_t) {
            if (part != 0) return;
            start.assign(positions + 1, 0);
            for (std::size_t position = 0; position < positions; ++position) {
                start[position + 1] = start[position] + next[position].load(std::memory_order_relaxed);
                next[position].store(start[position], std::memory_order_relaxed);
            }
            listings.entries_.resize(start.back());
            dates.assign(positions, 0);
        },
        [&](std::size_t part, std::size_t) {
            for (const auto& stored : partsRead[part].read) {
                const auto position = positionFor(stored.parentID);
                if (position == kNone) continue;
                const auto own = stored.isDirectory ? positionFor(stored.fsid) : kNone;
                listings.entries_[next[position].fetch_add(1, std::memory_order_relaxed)] = {stored.name,
                                                                                              stored.isDirectory, own};
            }
        },
        // The dates the walk may go by: 0 for the top, which is always read,
        // and for a folder whose records may lack an entry. The entries sorted
        // by name, as subfolder() looks them up; two records of one name in a
        // folder (damage) are not what a listing shows: the folder is read, and
        // neither record's folder stands for the one on disk.
        [&](std::size_t part, std::size_t threads) {
            const auto [begin, end] = shareOf(positions, part, threads);
            for (std::size_t position = std::max<std::size_t>(begin, 1); position < end; ++position) {
                const std::int32_t date = folders[position]->modificationDate;
                dates[position] = looks->vouchedDate(date)
                                      ? date + static_cast<std::int64_t>(platform::Date::kReferenceDateUnixSeconds)
                                      : 0;
            }
            for (std::size_t position = begin; position < end; ++position) {
                if (start[position + 1] - start[position] < 2) continue;
                const auto entries =
                    std::span(listings.entries_).subspan(start[position], start[position + 1] - start[position]);
                std::sort(entries.begin(), entries.end(),
                          [](const auto& left, const auto& right) { return left.name < right.name; });
                for (std::size_t at = 1; at < entries.size(); ++at) {
                    if (entries[at].name != entries[at - 1].name) continue;
                    dates[position] = 0;
                    entries[at].folder = entries[at - 1].folder = kNone;
                }
            }
        },
        [&](std::size_t part, std::size_t) {
            if (part != 0) return;
            for (const auto& each : partsRead) {
                for (const auto parentID : each.damagedIn) {
                    if (const auto position = positionFor(parentID); position != kNone) dates[position] = 0;
                }
            }
        },
        [&](std::size_t part, std::size_t threads) {
            const auto [begin, end] = shareOf(positions, part, threads);
            std::size_t mine = 0;
            for (std::size_t position = begin; position < end; ++position) {
                if (dates[position] != 0) ++mine;
                listings.contents_[position] = {
                    dates[position],
                    std::span(listings.entries_).subspan(start[position], start[position + 1] - start[position]),
                    looks->seen ? &looks->seen[position] : nullptr};
            }
            vouched.fetch_add(mine, std::memory_order_relaxed);
        },
    });
    listings.top_ = top;
    listings.vouched_ = vouched.load();
    return listings;
}

std::uint32_t ContentIndex::StoredListings::parentOf(std::uint32_t position) const {
    if (position == 0 || !looks_ || position >= looks_->folders.size()) return kNoFolder;
    return looks_->positionFor(looks_->folders[position]->parentID);
}

std::string_view ContentIndex::StoredListings::nameOf(std::uint32_t position) const {
    if (position == 0 || !looks_ || position >= looks_->folders.size()) return {};
    return looks_->folders[position]->name;
}

std::uint32_t ContentIndex::StoredListings::subfolder(std::uint32_t position, std::string_view name,
                                                     std::size_t& next) const {
    const auto entries = contents_[position].entries;
    std::size_t at = next;
    if (at >= entries.size() || entries[at].name != name) {
        const auto found = std::lower_bound(entries.begin(), entries.end(), name,
                                            [](const auto& entry, std::string_view wanted) { return entry.name < wanted; });
        if (found == entries.end() || found->name != name) return kNoFolder;
        at = static_cast<std::size_t>(found - entries.begin());
    }
    next = at + 1;
    return entries[at].isDirectory ? entries[at].folder : kNoFolder;
}

std::uint32_t ContentIndex::StoredListings::positionOf(std::string_view path) const {
    if (contents_.empty() || !platform::pathIsInside(path, top_)) return kNoFolder;
    std::uint32_t position = topPosition();
    std::string_view rest = path.substr(std::min(path.size(), top_.size()));
    while (position != kNoFolder) {
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        if (rest.empty()) return position;
        const auto name = rest.substr(0, rest.find('/'));
        rest.remove_prefix(name.size());
        std::size_t first = 0;
        position = subfolder(position, name, first);
    }
    return kNoFolder;
}

const DirectoryIterator::KnownContents* ContentIndex::StoredListings::find(std::string_view path) const {
    const auto position = positionOf(path);
    if (position == kNoFolder || contents_[position].modificationSeconds == 0) return nullptr;
    return &contents_[position];
}

const DirectoryIterator::KnownContents& ContentIndex::StoredListings::at(std::string_view path) const {
    const auto* found = find(path);
    if (!found) throw std::out_of_range("no stored listing of " + std::string(path));
    return *found;
}

std::vector<platform::URL> ContentIndex::loadChildren(const platform::URL& directory) {
    Opened opened(*this);
    std::vector<platform::URL> children;
    const auto folder = findItem(directory);
    if (!folder) return children;
    for (std::uint32_t id : loadChildIds(folder->fsid)) {
        if (auto path = pathFor(id)) children.push_back(platform::URL::fileURL(*path));
    }
    return children;
}

std::string ContentIndex::displayTargetLocationDescription() const {
    const auto target = targetURL();
    if (!target) return "-";
    return target->path();
}

}  // namespace corvix
