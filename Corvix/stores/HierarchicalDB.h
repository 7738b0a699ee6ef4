#pragma once
// A small hierarchical key/value store in an SQLite database: a value is
// addressed by a family (namespace), a record key in the family and a field name
// in the record. Each field keeps one typed value and the time of its last write
// (whole seconds since 1970), so that old records can be purged. The store has no
// state of its own beyond the database: its operations take the SQLite
// connection they work on, on the caller's thread.
//
// Its user is the folder-browser window: one record per shown folder in the
// family "fileSystemMetaData", in "Browsing Metadata v2.sql" of the caches folder
// (openBrowsingMetadataDatabase()).

#include "Corvix/stores/SQLite.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvix {

struct DBFamily {
    std::string name;
};

// A rectangle as windows store their frames.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};
// "{{x, y}, {w, h}}", each number in its shortest exact form, so that the text
// reads back to the same rectangle.
std::string stringFromRect(const Rect& rect);
// Reads the four numbers of that form (braces and blanks are only separators);
// none when fewer than four numbers are found.
std::optional<Rect> rectFromString(std::string_view text);

// One stored value and the column that holds it.
class DBValue {
public:
    static const DBFamily DefaultFamily;  // "default"

    // Trailing underscores where the case name is a C++ keyword.
    static DBValue int_(std::int64_t value) { return DBValue(Storage(std::in_place_index<1>, value)); }
    static DBValue double_(double value) { return DBValue(Storage(std::in_place_index<2>, value)); }
    static DBValue string(std::string value) { return DBValue(Storage(std::in_place_index<3>, std::move(value))); }
    static DBValue rect(Rect value) { return DBValue(Storage(std::in_place_index<4>, value)); }
    static DBValue json(std::string value) { return DBValue(Storage(std::in_place_index<5>, std::move(value))); }
    // Writing null deletes the field.
    static DBValue null() { return DBValue(Storage(std::in_place_index<0>)); }

    bool isNull() const { return storage_.index() == 0; }
    // "valueInt", "valueDouble", "valueString", "NSStringFromRect" or "JSON"; none for null.
    std::optional<std::string_view> columnName() const;
    // The value bound for that column (NULL for null).
    SQLite::Value insertValue() const;

private:
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Rect, std::string>;
    explicit DBValue(Storage storage) : storage_(std::move(storage)) {}
    Storage storage_;
};

// The value types a caller writes and reads: integers, doubles, texts and rectangles.
template <class T>
concept CompatibleDBValue = std::same_as<T, std::int64_t> || std::same_as<T, double> ||
                            std::same_as<T, std::string> || std::same_as<T, Rect>;

// Creates the store's tables and indexes when missing. A failing statement is
// skipped (the wrapper has reported it) and the next one runs; never throws.
void setupForHierarchicalDBValue(SQLite& db);

// What a field holds, of the kind it was last written with; none for a field,
// record, family or name never written, and on any failure. Never throws.
std::optional<std::variant<std::int64_t, double, std::string, Rect>> readStoredValue(
    SQLite& db, const std::string& fieldName, const std::string& key, const DBFamily& family);

// The field's value when it is of type T, else none. Never throws.
template <CompatibleDBValue T>
std::optional<T> read(SQLite& db, const std::string& fieldName, const std::string& key,
                      const DBFamily& family = DBValue::DefaultFamily) {
    auto stored = readStoredValue(db, fieldName, key, family);
    if (!stored) return std::nullopt;
    if (auto* value = std::get_if<T>(&*stored)) return std::move(*value);
    return std::nullopt;
}

// Stores the value and the current time in the field, replacing what it held
// (the other value columns are cleared). Throws SQLiteError on any failure; a
// write that returns has stored the value.
void write(SQLite& db, const DBValue& value, const std::string& fieldName, const std::string& key,
           const DBFamily& family = DBValue::DefaultFamily);

inline void write(SQLite& db, std::int64_t value, const std::string& fieldName, const std::string& key,
                  const DBFamily& family = DBValue::DefaultFamily) {
    write(db, DBValue::int_(value), fieldName, key, family);
}
inline void write(SQLite& db, int value, const std::string& fieldName, const std::string& key,
                  const DBFamily& family = DBValue::DefaultFamily) {
    write(db, DBValue::int_(value), fieldName, key, family);
}
inline void write(SQLite& db, double value, const std::string& fieldName, const std::string& key,
                  const DBFamily& family = DBValue::DefaultFamily) {
    write(db, DBValue::double_(value), fieldName, key, family);
}
inline void write(SQLite& db, const std::string& value, const std::string& fieldName, const std::string& key,
                  const DBFamily& family = DBValue::DefaultFamily) {
    write(db, DBValue::string(value), fieldName, key, family);
}
inline void write(SQLite& db, const Rect& value, const std::string& fieldName, const std::string& key,
                  const DBFamily& family = DBValue::DefaultFamily) {
    write(db, DBValue::rect(value), fieldName, key, family);
}

// Deletes every record of the family one of whose fields was last written more
// than `days` days ago, with all its fields, in one transaction; then compacts the
// file. Nothing happens for an unknown family or a database without fields.
// Never throws.
void purge(SQLite& db, double recordsOlderThanDays, const DBFamily& family);

// The folder-browser window's database: removes the older "Browsing Metadata.sql"
// of the caches folder (errors ignored), opens "Browsing Metadata v2.sql" there
// (read-write, created when missing), sets the store up and, on the first opening
// of the run, purges the family "fileSystemMetaData" of records older than 90
// days. Throws SQLiteError or Error when the file cannot be opened.
std::unique_ptr<SQLite> openBrowsingMetadataDatabase();

inline constexpr const char* kBrowsingMetadataFileName = "Browsing Metadata v2.sql";
inline constexpr const char* kFileSystemMetaDataFamily = "fileSystemMetaData";

}  // namespace corvix
