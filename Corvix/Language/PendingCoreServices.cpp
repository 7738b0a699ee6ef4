// TEMPORARY stand-ins (see PendingCoreServices.h).

#include "Corvix/Language/PendingCoreServices.h"

#include "Corvix/Language/UnicodeText.h"
#include "platform/foundation/UserDefaults.h"

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>

#include <vector>

namespace corvix::pending {

namespace {

// In both lists the position is the 0-based month, January being 0. Both stay empty when the
// locale's symbols cannot be loaded.
struct MonthNames {
    std::vector<std::string> monthSymbols;
    std::vector<std::string> shortMonthSymbols;
};

// Copies at most twelve names in lower case, keeping their order so that the index remains the
// month. The cap matters where ICU supplies thirteen names, as for the Hebrew calendar. A count of
// 0 gives an empty list without touching the pointer.
std::vector<std::string> lowered(const icu::UnicodeString* names, std::int32_t count) {
    std::vector<std::string> result;
    for (std::int32_t i = 0; i < count && i < 12; ++i) {
        std::string text;
        names[i].toUTF8String(text);
        result.push_back(lowercased(text));
    }
    return result;
}

// Taken once, from the locale of the first use.
const MonthNames& monthNames() {
    static const MonthNames names = [] {
        MonthNames made;
        UErrorCode status = U_ZERO_ERROR;
        icu::DateFormatSymbols symbols(icu::Locale::getDefault(), status);
        // The empty result is kept like a good one: no word is taken for a month for the rest of
        // the run, and loading is not tried again.
        if (U_FAILURE(status)) return made;
        std::int32_t count = 0;
        // FORMAT asks for the names as they stand inside a date, which in some languages differ
        // from the standalone ones: Russian has "января" here, not "январь".
        const icu::UnicodeString* full =
            symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
        made.monthSymbols = lowered(full, count);
        const icu::UnicodeString* abbreviated =
            symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
        made.shortMonthSymbols = lowered(abbreviated, count);
        return made;
    }();
    return names;
}

}  // namespace

// Compares whole words exactly, full names first. In an English locale "march" and "mar" both give
// 2, while "March" gives nothing because the stored names are lower case. "may" is in both lists
// with the same index, so the order of the loops does not change its answer.
std::optional<int> monthIndexFromWord(const std::string& word) {
    const MonthNames& names = monthNames();
    for (std::size_t i = 0; i < names.monthSymbols.size(); ++i) {
        if (names.monthSymbols[i] == word) return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < names.shortMonthSymbols.size(); ++i) {
        if (names.shortMonthSymbols[i] == word) return static_cast<int>(i);
    }
    return std::nullopt;
}

// An absent dictionary gives an empty map. A single value that is not text also gives an empty
// map, dropping the pairs copied before it, so the caller gets the whole dictionary or nothing.
std::map<std::string, std::string> favoriteFolderPairs() {
    std::map<std::string, std::string> pairs;
    const auto stored = platform::UserDefaults::standard().dictionaryForKey("RememberedFolders");
    if (!stored) return pairs;
    for (const auto& [key, value] : *stored) {
        const std::string* path = value.get<std::string>();
        if (!path) return {};  // not a dictionary of texts to texts: no folders
        pairs[key] = *path;
    }
    return pairs;
}

}  // namespace corvix::pending
