#pragma once
// A thin owner of one SQLite connection: runs one statement at a time with
// positional arguments and returns every row as a map from column name to value.
// Every value a statement uses is bound, never written into the statement text.
// Failures are thrown as SQLiteError in the domain "SQLite error", carrying the
// library's primary result code (extended codes stay off, so a constraint
// violation is 19).

#include "Corvix/core/Error.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;

namespace corvix {

class SQLiteError : public Error {
public:
    static constexpr const char* kDomain = "SQLite error";
    SQLiteError(long code, std::string description) : Error(kDomain, code, std::move(description)) {}
};

class SQLite {
public:
    static constexpr const char* ErrorDomain = SQLiteError::kDomain;

    // A NULL column or argument. Kept apart from the empty text.
    struct Null {
        bool operator==(const Null&) const = default;
    };
    // A bound argument or a column value: NULL, a 64-bit integer, a double, UTF-8
    // text or a blob.
    using Value = std::variant<Null, std::int64_t, double, std::string, platform::Data>;
    using Row = std::map<std::string, Value>;
    using Rows = std::vector<Row>;

    // Receives the error of a failed statement or bind just before it is thrown.
    std::function<void(const SQLiteError&)> errorHandler;
    // Writes each statement text to standard error before it runs. Bound values
    // are never printed.
    bool shouldPrintSql = false;
    // Counts a statement ending in a constraint violation (19) as a success.
    bool ignoreUniqueConstraintErrors = false;

    SQLite() = default;
    ~SQLite();  // closes the connection
    SQLite(const SQLite&) = delete;
    SQLite& operator=(const SQLite&) = delete;

    // Remembers `url` as sqliteFile (also none), then opens the file with the
    // library's open `flags` (6 = read-write and create). With no URL it opens
    // nothing and does not fail. An open connection is closed first. Throws
    // SQLiteError with the library's result code; the failed handle stays until close().
    void open(const std::optional<platform::URL>& url, int flags);
    // Opens the process-wide shared in-memory database. Throws SQLiteError.
    void openInMemory();
    // Closes the connection; nothing when none is open.
    void close();
    bool isOpen() const { return db_ != nullptr; }
    const std::optional<platform::URL>& sqliteFile() const { return sqliteFile_; }

    // Runs the first statement of `sql` with `args` bound to its positions 1, 2, ...
    // and returns all its rows in the library's order. A text holding no statement
    // gives no rows. Throws SQLiteError (no rows are returned then): code -1 for
    // text that is not UTF-8 or a value too large to bind, the bind result for a
    // failed bind, else the statement's result code.
    Rows query(std::string_view sql, const std::vector<Value>& args = {});
    // query() without the rows.
    void execute(std::string_view sql, const std::vector<Value>& args = {});

    // "begin transaction"; throws SQLiteError.
    void startTransaction();
    // "end transaction", then the connection's dirty pages go to the file; throws SQLiteError.
    void endTransaction();
    // Rolls back an open transaction; nothing when none is open. Never throws.
    void rollbackTransaction() noexcept;

    // Runs `body` inside one transaction. When the body or the commit throws, the
    // transaction is rolled back and the error rethrown unchanged, so the
    // connection never stays inside a failed transaction.
    template <class Body>
    void transaction(Body&& body) {
        startTransaction();
        try {
            body();
            endTransaction();
        } catch (...) {
            rollbackTransaction();
            throw;
        }
    }

    // Analyses, optimises and vacuums the database; every error is ignored.
    void cleanup();

    // The row id of the connection's last insert (0 when closed or none).
    std::int64_t last_insert_rowid() const;

private:
    SQLiteError makeError(long code, const std::string& note) const;
    [[noreturn]] void fail(long code, const std::string& note, bool tellHandler) const;

    std::optional<platform::URL> sqliteFile_;
    sqlite3* db_ = nullptr;
};

// How a row value reads as text: the text itself, and the empty text for NULL and
// for values of any other kind (the reading the store's callers expect).
std::string textValue(const SQLite::Value& value);
// The integer of an integer column; none for any other kind.
std::optional<std::int64_t> integerValue(const SQLite::Value& value);

}  // namespace corvix
