/*
 * Stores typed values in SQLite, addressed by a family, a record key within it and a field name.
 * Each of the three is looked up as a row id, and the value sits in one row of the fields table,
 * in the column for its kind. write() adds the rows that are missing, while readStoredValue()
 * answers none at the first one missing. setupForHierarchicalDBValue() must run first, because the
 * insert in write() relies on a unique index made there. openBrowsingMetadataDatabase() shows the
 * order: open, set up, then purge.
 */
#include "Corvix/stores/HierarchicalDB.h"

#include "Corvix/core/AppFolders.h"
#include "platform/foundation/Date.h"

#include <sqlite3.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

namespace corvix {

const DBFamily DBValue::DefaultFamily{"default"};

namespace {

// The value columns of the fields table, in the order a read looks at them.
constexpr std::string_view kJSONColumn = "JSON";
constexpr std::string_view kStringColumn = "valueString";
constexpr std::string_view kRectColumn = "NSStringFromRect";
constexpr std::string_view kIntColumn = "valueInt";
constexpr std::string_view kDoubleColumn = "valueDouble";

// std::to_chars gives the shortest text that reads back as the same double, whatever the locale:
// 10.0 becomes "10" and 0.1 becomes "0.1".
std::string shortestText(double number) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    if (error != std::errc()) return "0";
    return std::string(buffer, end);
}

// Cut to whole seconds because lastModified is an integer column; purge() compares against the
// same clock.
std::int64_t nowInWholeSecondsSince1970() {
    return static_cast<std::int64_t>(std::trunc(platform::Date::now().timeIntervalSince1970()));
}

// The id in the first row's `column`; none when there is no row, no such column,
// a value of another kind, or the statement fails.
std::optional<std::int64_t> lookupID(SQLite& db, std::string_view sql, const std::vector<SQLite::Value>& args,
                                     const std::string& column) {
    // A failed statement looks the same as a missing row. Readers then answer none, and write()
    // goes on to its insert, where a lasting failure shows.
    try {
        const auto rows = db.query(sql, args);
        if (rows.empty()) return std::nullopt;
        const auto it = rows.front().find(column);
        if (it == rows.front().end()) return std::nullopt;
        return integerValue(it->second);
    } catch (const SQLiteError&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> fieldNameIDFor(SQLite& db, const std::string& fieldName) {
    return lookupID(db, "select fieldNameID from fieldNames where name = ?", {fieldName}, "fieldNameID");
}
std::optional<std::int64_t> familyIDFor(SQLite& db, const DBFamily& family) {
    return lookupID(db, "select familyID from families where name = ?", {family.name}, "familyID");
}
// Needs the family's id because keys are unique only within a family: the same key may stand in
// two families as two records.
std::optional<std::int64_t> recordIDFor(SQLite& db, const std::string& key, std::int64_t familyID) {
    return lookupID(db, "select recordID from records where key = ? and parentFamilyID = ?", {key, familyID},
                    "recordID");
}

// The id after inserting the row when it was missing. A row that cannot be found
// after its insert is a failure: going on would hang the value on no record.
template <class Lookup>
std::int64_t lookupOrInsert(SQLite& db, Lookup lookup, std::string_view insertSQL,
                            const std::vector<SQLite::Value>& insertArgs, std::string_view what) {
    // The lookup comes as a callable because it runs twice, before the insert and after it to
    // fetch the new row's id.
    if (auto id = lookup()) return *id;
    db.execute(insertSQL, insertArgs);
    if (auto id = lookup()) return *id;
    throw SQLiteError(-1, "SQLite: the " + std::string(what) + " row could not be found after its insert.");
}

bool isIn(const std::set<std::int64_t>& set, std::int64_t value) { return set.count(value) != 0; }

}  // namespace

// A rect at 10, 20.5 with size 300 by 200 gives "{{10, 20.5}, {300, 200}}". rectFromString() reads
// this form back.
std::string stringFromRect(const Rect& rect) {
    return "{{" + shortestText(rect.x) + ", " + shortestText(rect.y) + "}, {" + shortestText(rect.width) + ", " +
           shortestText(rect.height) + "}}";
}

// Ignores the punctuation and takes the first four numbers in order as x, y, width and height.
// "{{10, 20.5}, {300, 200}}" gives 10, 20.5, 300 and 200; a text with three numbers gives none.
std::optional<Rect> rectFromString(std::string_view text) {
    double numbers[4];
    int found = 0;
    const char* position = text.data();
    const char* end = text.data() + text.size();
    while (position < end && found < 4) {
        const char c = *position;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
            double number = 0;
            auto [next, error] = std::from_chars(position, end, number);
            if (error == std::errc()) {
                numbers[found++] = number;
                // Continues behind the whole number, exponent included, so its later digits are
                // not read as another number. A "-" or "." that starts no number falls through and
                // is stepped over.
                position = next;
                continue;
            }
        }
        ++position;
    }
    if (found < 4) return std::nullopt;
    return Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// The cases are positions in the variant storage_, and insertValue() uses the same ones.
// Reordering its alternatives means changing both switches, or values land in the wrong column. A
// null value has no column.
std::optional<std::string_view> DBValue::columnName() const {
    switch (storage_.index()) {
    case 1: return kIntColumn;
    case 2: return kDoubleColumn;
    case 3: return kStringColumn;
    case 4: return kRectColumn;
    case 5: return kJSONColumn;
    default: return std::nullopt;
    }
}

SQLite::Value DBValue::insertValue() const {
    switch (storage_.index()) {
    case 1: return std::get<1>(storage_);
    case 2: return std::get<2>(storage_);
    case 3: return std::get<3>(storage_);
    // A rect is bound as text, in the form that readStoredValue() parses again.
    case 4: return stringFromRect(std::get<4>(storage_));
    case 5: return std::get<5>(storage_);
    default: return SQLite::Null{};
    }
}

void setupForHierarchicalDBValue(SQLite& db) {
    // The order matters: each index follows the table it covers. "if not exists" lets the list run
    // on a database that is already set up. The last index allows one row per record and field
    // name, and the "on conflict" clause in write() needs it: without a matching unique index
    // SQLite rejects that statement.
    static constexpr const char* kSchema[] = {
        "create table if not exists families (familyID integer primary key, name text)",
        "create unique index if not exists uniqueFamilysNameIndex on families (name)",
        "create table if not exists records (recordID integer primary key, key text, parentFamilyID integer)",
        "create unique index if not exists uniqueKeyFamilyIndex on records (key,parentFamilyID)",
        "create table if not exists fieldNames (fieldNameID integer primary key, name text )",
        "create unique index if not exists uniqueFieldNameIndex on fieldNames (name)",
        "create table if not exists fields (fieldID integer primary key, parentRecordID integer, fieldNameID "
        "integer, lastModified integer, valueInt integer, valueString text, NSStringFromRect text, JSON text, "
        "valueDouble double )",
        "create unique index if not exists uniqueParentRecordIDNameIndex on fields (parentRecordID,fieldNameID)",
    };
    for (const char* statement : kSchema) {
        try {
            db.execute(statement);
        } catch (const SQLiteError&) {
            // Reported by the wrapper; the remaining statements may still succeed.
        }
    }
}

// Resolves field name, family and record to ids, then reads the one row they select. Reading adds
// no rows, so asking for an unknown name leaves the database unchanged.
std::optional<std::variant<std::int64_t, double, std::string, Rect>> readStoredValue(
    SQLite& db, const std::string& fieldName, const std::string& key, const DBFamily& family) {
    const auto fieldNameID = fieldNameIDFor(db, fieldName);
    if (!fieldNameID) return std::nullopt;
    const auto familyID = familyIDFor(db, family);
    if (!familyID) return std::nullopt;
    const auto recordID = recordIDFor(db, key, *familyID);
    if (!recordID) return std::nullopt;

    SQLite::Rows rows;
    try {
        rows = db.query("select * from fields where parentRecordID = ? and fieldNameID = ?", {*recordID, *fieldNameID});
    } catch (const SQLiteError&) {
        return std::nullopt;
    }
    if (rows.empty()) return std::nullopt;
    const auto& row = rows.front();
    // A column absent from the row gives nullptr and is passed over, as is one holding another
    // kind of value.
    const auto column = [&row](std::string_view name) -> const SQLite::Value* {
        const auto it = row.find(std::string(name));
        return it == row.end() ? nullptr : &it->second;
    };

    // Our writes fill one value column and clear the others; files written by
    // earlier versions may hold several, and then this order decides. An empty
    // text is a value: only NULL means "nothing here".
    for (auto name : {kJSONColumn, kStringColumn}) {
        if (const auto* value = column(name)) {
            // JSON and plain text both come back as a string; the caller cannot tell from the
            // result which column it came from.
            if (const auto* text = std::get_if<std::string>(value)) return *text;
        }
    }
    if (const auto* value = column(kRectColumn)) {
        if (const auto* text = std::get_if<std::string>(value)) {
            if (auto rect = rectFromString(*text)) return *rect;
            // Rect text that cannot be parsed ends the read here: the number columns are not tried
            // after it.
            return std::nullopt;
        }
    }
    if (const auto* value = column(kIntColumn)) {
        if (const auto* number = std::get_if<std::int64_t>(value)) return *number;
    }
    if (const auto* value = column(kDoubleColumn)) {
        if (const auto* number = std::get_if<double>(value)) return *number;
        // A whole number found in this column is accepted and widened, so the answer is still a
        // double.
        if (const auto* number = std::get_if<std::int64_t>(value)) return static_cast<double>(*number);
    }
    return std::nullopt;
}

void write(SQLite& db, const DBValue& value, const std::string& fieldName, const std::string& key,
           const DBFamily& family) {
    const std::int64_t lastModified = nowInWholeSecondsSince1970();

    // Writing null deletes the field. It uses the plain lookups, so a name, family or record that
    // does not exist is not created just to delete nothing from it. The record's row stays even
    // when this was its last field.
    if (value.isNull()) {
        const auto fieldNameID = fieldNameIDFor(db, fieldName);
        const auto familyID = familyIDFor(db, family);
        if (!fieldNameID || !familyID) return;
        const auto recordID = recordIDFor(db, key, *familyID);
        if (!recordID) return;
        db.execute("delete from fields where parentRecordID = ? and fieldNameID = ?", {*recordID, *fieldNameID});
        return;
    }

    const std::int64_t fieldNameID = lookupOrInsert(
        db, [&] { return fieldNameIDFor(db, fieldName); }, "insert into fieldNames (name) values (?)", {fieldName},
        "field name");
    // The family must come before the record, whose row holds the family's id. All three ids are
    // needed before the field can be written.
    const std::int64_t familyID = lookupOrInsert(
        db, [&] { return familyIDFor(db, family); }, "insert into families (name) values (?)", {family.name},
        "family");
    const std::int64_t recordID = lookupOrInsert(
        db, [&] { return recordIDFor(db, key, familyID); }, "insert into records (key,parentFamilyID) values (?,?)",
        {key, familyID}, "record");

    // One statement inserts the field or replaces the existing one, filling the
    // value's column and clearing the others, so a field never answers with a
    // value of the kind it held before.
    const auto valueColumn = value.columnName();
    std::vector<SQLite::Value> args{recordID, fieldNameID, lastModified};
    // The order must match the column list of the statement below, after the three ids and times
    // already in args. It is not the order in which a read looks at the columns. For a double, the
    // first four columns receive NULL and the last one the number.
    for (auto name : {kIntColumn, kStringColumn, kRectColumn, kJSONColumn, kDoubleColumn}) {
        args.push_back(name == valueColumn ? value.insertValue() : SQLite::Value(SQLite::Null{}));
    }
    db.execute(
        "insert into fields (parentRecordID,fieldNameID,lastModified,valueInt,valueString,NSStringFromRect,JSON,"
        "valueDouble) values (?,?,?,?,?,?,?,?) on conflict (parentRecordID,fieldNameID) do update set "
        "lastModified=excluded.lastModified, valueInt=excluded.valueInt, valueString=excluded.valueString, "
        "NSStringFromRect=excluded.NSStringFromRect, JSON=excluded.JSON, valueDouble=excluded.valueDouble",
        args);
}

// Deletes the family's records by the age of their fields, then compacts the file. An unknown
// family or a failed query ends it early with nothing deleted.
void purge(SQLite& db, double recordsOlderThanDays, const DBFamily& family) {
    const auto familyID = familyIDFor(db, family);
    if (!familyID) return;

    std::set<std::int64_t> familyRecords;
    SQLite::Rows fieldRows;
    try {
        for (const auto& row : db.query("select recordID from records where parentFamilyID = ?", {*familyID})) {
            if (const auto it = row.find("recordID"); it != row.end()) {
                if (auto id = integerValue(it->second)) familyRecords.insert(*id);
            }
        }
        // Reads the fields of all families, since a field row names only its record; familyRecords
        // filters them below.
        fieldRows = db.query("select fieldID,parentRecordID,lastModified from fields");
    } catch (const SQLiteError&) {
        return;
    }
    if (fieldRows.empty()) return;

    // Days to seconds: 90 days give 7,776,000. The comparison below is strict, so a field exactly
    // that old is kept.
    const double limit = recordsOlderThanDays * 86400.0;
    const auto now = static_cast<double>(nowInWholeSecondsSince1970());
    std::vector<std::int64_t> oldRecords;
    std::set<std::int64_t> seen;
    for (const auto& row : fieldRows) {
        const auto parent = row.find("parentRecordID");
        const auto modified = row.find("lastModified");
        if (parent == row.end() || modified == row.end()) continue;
        const auto recordID = integerValue(parent->second);
        const auto lastModified = integerValue(modified->second);
        if (!recordID || !lastModified || !isIn(familyRecords, *recordID)) continue;
        // A record is listed at its first field past the limit, and "seen" keeps further old
        // fields from listing it again.
        if (now - static_cast<double>(*lastModified) > limit && seen.insert(*recordID).second) {
            oldRecords.push_back(*recordID);
        }
    }

    if (!oldRecords.empty()) {
        try {
            // A record goes with all its fields: leaving some behind would hand them
            // to a later record that reuses the freed id.
            db.transaction([&] {
                for (auto recordID : oldRecords) {
                    db.execute("delete from fields where parentRecordID = ?", {recordID});
                    db.execute("delete from records where recordID = ?", {recordID});
                }
            });
        } catch (const SQLiteError&) {
            // Rolled back as a whole; the records are tried again at the next purge.
        }
    }
    try {
        // Stands outside the transaction because SQLite refuses to vacuum inside one. It also runs
        // when no record was old enough to delete.
        db.execute("vacuum; analyze");
    } catch (const SQLiteError&) {
        // Compaction only.
    }
}

std::unique_ptr<SQLite> openBrowsingMetadataDatabase() {
    const auto caches = FileManager::appCachesDirectory();
    std::error_code ignored;
    // The error code takes the usual case, in which no such file exists, without throwing.
    std::filesystem::remove(std::filesystem::path(caches.path()) / "Browsing Metadata.sql", ignored);

    auto db = std::make_unique<SQLite>();
    db->open(caches.appendingPathComponent(kBrowsingMetadataFileName, false), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Must come before the purge, which queries these tables; in a new file they do not exist yet.
    setupForHierarchicalDBValue(*db);
    static std::atomic<bool> purgedThisRun{false};
    // exchange() answers the previous value, so just the first call in the process sees false and
    // purges, even when two threads open the database together. Later opens skip the cost of
    // vacuuming.
    if (!purgedThisRun.exchange(true)) purge(*db, 90, DBFamily{kFileSystemMetaDataFamily});
    return db;
}

}  // namespace corvix
