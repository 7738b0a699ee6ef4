/*
 * Checks a store on SQLite where a record is known by its key and family and holds named fields,
 * each with one typed value. Families and field names have tables of their own, and records and
 * fields refer to them by id. The fixture opens a fresh file and creates the tables before each
 * test; the tests then use write and read, with plain SQL where single columns matter. The last
 * tests cover opening the browsing metadata store and the text form of rectangles.
 */
#include "Corvix/stores/HierarchicalDB.h"

#include "Corvix/core/AppFolders.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "tests/support/TestSupport.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace corvix;

namespace {

class HierarchicalDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Some writes below fail on purpose. The tests see that through the thrown SQLiteError, so
        // the handler has nothing to do.
        db.errorHandler = [](const SQLiteError&) {};
        db.open(url(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        setupForHierarchicalDBValue(db);
    }
    platform::URL url() const { return platform::URL::fileURL((folder.path() / "store.sql").string(), false); }

    // The table name is pasted into the SQL, as SQLite cannot bind a name as a parameter, so pass
    // plain literals only. count(*) gives one row even for an empty table, which makes [0] valid.
    std::size_t count(const std::string& table) {
        return static_cast<std::size_t>(*integerValue(db.query("select count(*) as n from " + table)[0].at("n")));
    }

    // Declared before db: members are destroyed in reverse order, so the database goes before the
    // folder that holds its file.
    quorvel::testing::TemporaryDirectory folder;
    SQLite db;
    const DBFamily family{"fileSystemMetaData"};
};

}  // namespace

TEST_F(HierarchicalDBTest, TheSchemaIsCreatedOnceAndExactly) {
    setupForHierarchicalDBValue(db);  // a second setup changes nothing
    const auto rows = db.query("select name, sql from sqlite_master order by name");
    std::map<std::string, std::string> schema;
    for (const auto& row : rows) schema[textValue(row.at("name"))] = textValue(row.at("sql"));
    // Six of the eight entries are compared by text below, the other two only counted. SQLite
    // keeps the column list as it was written, so even the space before a closing bracket counts.
    ASSERT_EQ(schema.size(), 8u);
    EXPECT_EQ(schema["fields"],
              "CREATE TABLE fields (fieldID integer primary key, parentRecordID integer, fieldNameID integer, "
              "lastModified integer, valueInt integer, valueString text, NSStringFromRect text, JSON text, "
              "valueDouble double )");
    // Holds a record to one field of a given name, so a second write has to replace the first.
    EXPECT_EQ(schema["uniqueParentRecordIDNameIndex"],
              "CREATE UNIQUE INDEX uniqueParentRecordIDNameIndex on fields (parentRecordID,fieldNameID)");
    EXPECT_EQ(schema["records"], "CREATE TABLE records (recordID integer primary key, key text, parentFamilyID integer)");
    // The same key may occur in several families, but only once in each.
    EXPECT_EQ(schema["uniqueKeyFamilyIndex"], "CREATE UNIQUE INDEX uniqueKeyFamilyIndex on records (key,parentFamilyID)");
    EXPECT_EQ(schema["families"], "CREATE TABLE families (familyID integer primary key, name text)");
    EXPECT_EQ(schema["fieldNames"], "CREATE TABLE fieldNames (fieldNameID integer primary key, name text )");
}

TEST_F(HierarchicalDBTest, ValuesReadBackAsWrittenByKind) {
    // Apostrophes appear in key, family, field name and value, since each would end an SQL text
    // early if it were pasted in unescaped.
    const std::string key = "disk key:/Users/o'brien/it's here";
    const DBFamily quoted{"fam'ily"};
    // Neither the family nor the record exists yet; reading gives none and no error.
    EXPECT_FALSE(read<std::string>(db, "firstVisibleRowName", key, quoted));

    write(db, std::string("o'clock"), "first'Row", key, quoted);
    write(db, std::string(), "empty", key, quoted);
    write(db, 42, "count", key, quoted);
    write(db, 0.25, "columnWidth.name", key, quoted);
    write(db, Rect{10.5, -3, 800, 1e-3}, "windowPosition", key, quoted);
    write(db, DBValue::json(R"(["a","b"])"), "expandedItems", key, quoted);

    EXPECT_EQ(read<std::string>(db, "first'Row", key, quoted), "o'clock");
    EXPECT_EQ(read<std::string>(db, "empty", key, quoted), "");  // stored empty text is not "nothing"
    EXPECT_EQ(read<std::int64_t>(db, "count", key, quoted), 42);
    EXPECT_EQ(read<double>(db, "columnWidth.name", key, quoted), 0.25);
    EXPECT_EQ(read<Rect>(db, "windowPosition", key, quoted), (Rect{10.5, -3, 800, 1e-3}));
    EXPECT_EQ(read<std::string>(db, "expandedItems", key, quoted), R"(["a","b"])");

    // The wrong type, another family or another key read as none.
    EXPECT_FALSE(read<double>(db, "count", key, quoted));
    EXPECT_FALSE(read<std::string>(db, "first'Row", key, DBValue::DefaultFamily));
    EXPECT_FALSE(read<std::string>(db, "first'Row", "other", quoted));

    // Null written over the stored 42 makes the field read as none.
    write(db, DBValue::null(), "count", key, quoted);
    EXPECT_FALSE(read<std::int64_t>(db, "count", key, quoted));
}

TEST_F(HierarchicalDBTest, RewritingAFieldReplacesItsValueKindAndTime) {
    // The clock moves only when advanced: the two hours set the second write apart from the first,
    // and now() below still equals the time of that write.
    platform::ScopedManualClock clock;
    write(db, std::string("text first"), "field", "record", family);
    clock.advance(std::chrono::hours(2));
    write(db, 7, "field", "record", family);

    EXPECT_EQ(count("fields"), 1u);
    EXPECT_EQ(read<std::int64_t>(db, "field", "record", family), 7);
    EXPECT_FALSE(read<std::string>(db, "field", "record", family));  // the old text is gone
    const auto row = db.query("select lastModified, valueString from fields")[0];
    EXPECT_EQ(integerValue(row.at("lastModified")),
              static_cast<std::int64_t>(platform::Date::now().timeIntervalSince1970()));
    // The row is reused for the integer, so the text column has to be set back to null.
    EXPECT_EQ(row.at("valueString"), SQLite::Value(SQLite::Null{}));
}

TEST_F(HierarchicalDBTest, AFailedWriteIsNeverReportedAsSuccess) {
    write(db, 1, "field", "record", family);
    db.close();
    // The same file is opened again read-only, so the value stored before is still there to be
    // read after the failures.
    db.open(url(), SQLITE_OPEN_READONLY);
    EXPECT_THROW(write(db, 2, "field", "record", family), SQLiteError);
    // This write needs new rows where the one above changes an existing one; both ways must throw.
    EXPECT_THROW(write(db, 2, "newField", "newRecord", family), SQLiteError);
    EXPECT_EQ(read<std::int64_t>(db, "field", "record", family), 1);
}

TEST_F(HierarchicalDBTest, PurgeRemovesOldRecordsWithAllTheirFieldsAndNothingElse) {
    platform::ScopedManualClock clock;
    write(db, 1, "columnWidth.name", "old", family);
    write(db, 2, "columnWidth.name", "other family", DBValue::DefaultFamily);
    clock.advance(std::chrono::hours(24 * 50));
    write(db, 3, "columnWidth.size", "old", family);  // one recent field does not save the record
    write(db, 4, "columnWidth.name", "recent", family);
    clock.advance(std::chrono::hours(24 * 45));

    // It is day 95, so the limit is day 5. "old" has a field from day 0 and goes, together with
    // its field from day 50. "recent" is 45 days old and stays, and the equally old "other family"
    // record is outside the purged family. Two fields remain.
    purge(db, 90, family);
    EXPECT_FALSE(read<std::int64_t>(db, "columnWidth.name", "old", family));
    EXPECT_FALSE(read<std::int64_t>(db, "columnWidth.size", "old", family));
    EXPECT_EQ(read<std::int64_t>(db, "columnWidth.name", "recent", family), 4);
    EXPECT_EQ(read<std::int64_t>(db, "columnWidth.name", "other family", DBValue::DefaultFamily), 2);
    EXPECT_EQ(count("fields"), 2u);

    // A new record never inherits fields of a purged one.
    write(db, 5, "columnWidth.kind", "new", family);
    EXPECT_FALSE(read<std::int64_t>(db, "columnWidth.size", "new", family));
    EXPECT_EQ(count("fields"), 3u);

    // A family that was never stored is no error and removes nothing.
    purge(db, 90, DBFamily{"no such family"});
    EXPECT_EQ(count("fields"), 3u);
}

TEST(BrowsingMetadataTest, OpensTheStoreInTheCachesFolderAndDropsTheOldFile) {
    const auto caches = std::filesystem::path(FileManager::appCachesDirectory().path());
    quorvel::testing::TemporaryDirectory scratch;
    // Puts a file under the old name in place first, so that opening has something to remove.
    std::filesystem::copy_file(scratch.write("old", "old store"), caches / "Browsing Metadata.sql");

    auto db = openBrowsingMetadataDatabase();
    write(*db, std::string("[]"), "openWindowPaths", "FileBrowserWC");
    EXPECT_TRUE(std::filesystem::exists(caches / "Browsing Metadata v2.sql"));
    EXPECT_FALSE(std::filesystem::exists(caches / "Browsing Metadata.sql"));
    // The assignment replaces the first database only after this call returns, so the file is
    // opened a second time while the first object still exists.
    db = openBrowsingMetadataDatabase();
    EXPECT_EQ(read<std::string>(*db, "openWindowPaths", "FileBrowserWC"), "[]");
}

TEST(RectTextTest, RoundTrips) {
    // These values are easily damaged as text: 0.1 has no exact binary form, 1e21 is very large,
    // and 3.14159265358979 needs 15 digits.
    for (const Rect& rect : {Rect{0, 0, 0, 0}, Rect{-1.5, 2, 1920, 1080}, Rect{0.1, 1e21, 3.14159265358979, -0.0}}) {
        const auto text = stringFromRect(rect);
        EXPECT_EQ(rectFromString(text), rect) << text;
    }
    EXPECT_EQ(stringFromRect(Rect{1, 2, 3, 4}), "{{1, 2}, {3, 4}}");
    // A missing height gives no rectangle at all, not one with a height of 0.
    EXPECT_FALSE(rectFromString("{{1, 2}, {3}}"));
}
