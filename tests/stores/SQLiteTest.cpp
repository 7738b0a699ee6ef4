/*
 * Runs the SQLite wrapper against a real database file in a temporary folder, which the fixture
 * opens anew for each test. Values are bound to statements and read back as rows keyed by column
 * name. Failures are watched on two paths: the thrown SQLiteError, which codeOf turns into a code
 * and a kept description, and the error handler, which collects codes in the order they occur.
 * Further tests cover rollback, opening and closing, and the shared in-memory database.
 */
#include "Corvix/stores/SQLite.h"

#include "tests/support/TestSupport.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

using namespace corvix;
using Value = SQLite::Value;

namespace {

class SQLiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        db.errorHandler = [this](const SQLiteError& error) { handled.push_back(error.code()); };
        db.open(platform::URL::fileURL((folder.path() / "test.sql").string(), false),
                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        db.execute("create table t (id integer primary key, name text, blob blob)");
        // The unique index is what makes a second insert of the same name fail, which the error
        // and transaction tests rely on.
        db.execute("create unique index nameIndex on t (name)");
    }

    // Catches SQLiteError alone; any other exception escapes and fails the test. If nothing is
    // thrown, the result is 0 and lastDescription keeps the text of the call before.
    long codeOf(const std::function<void()>& body) {
        try {
            body();
        } catch (const SQLiteError& error) {
            EXPECT_EQ(error.domain(), "SQLite error");
            lastDescription = error.localizedDescription();
            return error.code();
        }
        ADD_FAILURE() << "no error thrown";
        return 0;
    }

    quorvel::testing::TemporaryDirectory folder;
    // Declared after the folder and so destroyed before it, while the folder holding the database
    // file is still there.
    SQLite db;
    std::vector<long> handled;
    std::string lastDescription;
};

}  // namespace

TEST_F(SQLiteTest, ValuesComeBackAsBoundAndNullStaysApartFromEmptyText) {
    // Empty text and an empty blob must each come back as their own kind, not as null. The text
    // with a quote and a drop statement must stay data, which the count at the end confirms.
    const std::vector<Value> values = {
        Value(SQLite::Null{}),
        Value(std::string()),
        Value(std::string("it's; drop table t; --")),
        Value(std::int64_t{std::numeric_limits<std::int64_t>::min()}),
        Value(2.5),
        Value(platform::Data()),
        Value(platform::Data{0, 1, 2, 255}),
    };
    for (const auto& value : values) {
        const auto rows = db.query("select ? as v", {value});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].at("v"), value) << value.index();
    }
    EXPECT_EQ(textValue(SQLite::Null{}), "");
    EXPECT_EQ(db.query("select count(*) as n from t")[0].at("n"), Value(std::int64_t{0}));  // table still there
}

TEST_F(SQLiteTest, RowShapes) {
    db.execute("insert into t (name) values (?)", {std::string("a")});
    db.execute("insert into t (name) values (?)", {std::string("b")});
    EXPECT_EQ(db.last_insert_rowid(), 2);

    // Two columns of one name: the later one wins.
    auto rows = db.query("select id as name, name from t order by id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].size(), 1u);
    EXPECT_EQ(rows[1].at("name"), Value(std::string("b")));

    // Only the first statement of a text runs.
    db.execute("delete from t where name = 'a'; delete from t");
    EXPECT_EQ(db.query("select name from t").size(), 1u);

    // A text without a statement gives nothing to run and no error.
    EXPECT_TRUE(db.query("  -- nothing\n").empty());
}

TEST_F(SQLiteTest, FailuresAreThrownWithTheirCodesAndNoRows) {
    db.execute("insert into t (name) values (?)", {std::string("a")});

    // A unique violation is the primary code 19, not an extended one.
    EXPECT_EQ(codeOf([&] { db.execute("insert into t (name) values (?)", {std::string("a")}); }), SQLITE_CONSTRAINT);
    EXPECT_NE(lastDescription.find("Error in execute(). insert into t"), std::string::npos) << lastDescription;
    EXPECT_EQ(lastDescription.rfind("SQLite: UNIQUE constraint failed", 0), 0u) << lastDescription;

    // The violation now yields an empty result. The row is still not inserted, and the handler
    // hears nothing, as the list of handled codes below shows.
    db.ignoreUniqueConstraintErrors = true;
    EXPECT_TRUE(db.query("insert into t (name) values (?)", {std::string("a")}).empty());
    EXPECT_EQ(db.query("select * from t").size(), 1u);
    db.ignoreUniqueConstraintErrors = false;

    // An error after two rows have been read returns none of them.
    db.execute("create table n (x integer)");
    // The smallest 64-bit integer has no positive counterpart, so abs() fails on the third row,
    // after 1 and 2 have been computed.
    db.execute("insert into n values (1), (2), (?)", {std::numeric_limits<std::int64_t>::min()});
    EXPECT_EQ(codeOf([&] { db.query("select abs(x) as a from n order by rowid"); }), SQLITE_ERROR);

    EXPECT_EQ(codeOf([&] { db.query("select nonsense from"); }), SQLITE_ERROR);
    // One entry each for the duplicate name, the overflow in abs() and the syntax error.
    EXPECT_EQ(handled, (std::vector<long>{SQLITE_CONSTRAINT, SQLITE_ERROR, SQLITE_ERROR}));

    // Bind failures name the value's kind, never its content.
    EXPECT_EQ(codeOf([&] { db.query("select ?", {std::string("secret"), std::string("extra")}); }), SQLITE_RANGE);
    EXPECT_NE(lastDescription.find("Error in sqlBindValue(). Value is: <text of 5 bytes>"), std::string::npos);
    EXPECT_EQ(lastDescription.find("extra"), std::string::npos);
    EXPECT_EQ(handled.back(), SQLITE_RANGE);

    // Statement text that is not UTF-8 fails before reaching the library.
    EXPECT_EQ(codeOf([&] { db.query("select '\xff'"); }), -1);
    EXPECT_NE(lastDescription.find("Couldn't convert sql to UTF8. SQL:select"), std::string::npos);

    // The connection is still usable after all of these.
    EXPECT_EQ(db.query("select name from t").size(), 1u);
}

TEST_F(SQLiteTest, AFailedTransactionIsRolledBackAndTheNextOneWorks) {
    // The body's own exception must come out with its type unchanged, after the insert has been
    // undone.
    EXPECT_THROW(db.transaction([&] {
        db.execute("insert into t (name) values ('kept only on commit')");
        throw std::runtime_error("body failed");
    }),
                 std::runtime_error);
    // Here the second insert breaks the unique index, and the first, which succeeded, must vanish
    // with it. That this transaction can begin at all shows the one before was ended.
    EXPECT_THROW(db.transaction([&] {
        db.execute("insert into t (name) values ('x')");
        db.execute("insert into t (name) values ('x')");
    }),
                 SQLiteError);
    EXPECT_TRUE(db.query("select * from t").empty());

    db.transaction([&] { db.execute("insert into t (name) values ('committed')"); });
    db.close();
    // Reading through a new connection shows that the commit reached the file. Without the create
    // flag, a missing file would fail here instead of giving an empty database.
    db.open(platform::URL::fileURL((folder.path() / "test.sql").string(), false), SQLITE_OPEN_READWRITE);
    const auto rows = db.query("select name from t");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("name"), Value(std::string("committed")));
}

TEST_F(SQLiteTest, OpeningAndClosing) {
    SQLite other;
    // Opening without a file is no error and leaves the connection closed. Closing it again and
    // asking for the last row id are then harmless, but a query throws.
    other.open(std::nullopt, SQLITE_OPEN_READWRITE);
    EXPECT_FALSE(other.isOpen());
    EXPECT_FALSE(other.sqliteFile());
    other.close();
    EXPECT_EQ(other.last_insert_rowid(), 0);
    EXPECT_THROW(other.query("select 1"), SQLiteError);

    // The create flag makes the file but not its parent folder, so opening fails. The path is
    // remembered all the same.
    const auto missing = platform::URL::fileURL((folder.path() / "no such folder" / "x.sql").string(), false);
    try {
        other.open(missing, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ADD_FAILURE() << "opened a file in a missing folder";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code(), SQLITE_CANTOPEN);
        EXPECT_NE(error.localizedDescription().find("Path: file://"), std::string::npos);
        EXPECT_NE(error.localizedDescription().find(" errno is:"), std::string::npos);
    }
    EXPECT_EQ(other.sqliteFile(), missing);
    other.close();

    // The shared in-memory database is one database for every connection of the
    // process, and creates no file.
    const auto before = std::filesystem::current_path();
    // Both connections stay open to the end, since SQLite drops a shared in-memory database when
    // its last connection closes.
    SQLite first, second;
    first.openInMemory();
    second.openInMemory();
    first.execute("create table m (x)");
    first.execute("insert into m values (42)");
    EXPECT_EQ(second.query("select x from m")[0].at("x"), Value(std::int64_t{42}));
    // If the name were not taken as a URI, SQLite would create a file of that name in the current
    // folder.
    EXPECT_FALSE(std::filesystem::exists(before / "file::memory:?cache=shared"));

    db.cleanup();  // housekeeping never throws
}
