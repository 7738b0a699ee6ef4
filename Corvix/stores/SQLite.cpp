/*
 * Runs SQL over one SQLite connection: query() checks the text, prepares it, binds the arguments,
 * steps through the rows and copies each column into a Value. execute(), the transaction start and
 * end, and cleanup() go through query(), while rollback calls the library directly so that it
 * cannot throw. A connection must be opened first; without one query() throws SQLITE_MISUSE.
 * Errors are built from the connection's latest message, so makeError() has to run before another
 * library call replaces it.
 */
#include "Corvix/stores/SQLite.h"

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <iostream>
#include <memory>

namespace corvix {
namespace {

// Lets a unique_ptr finalise the statement on each way out of query(), exceptions included. A
// statement left behind would make sqlite3_close() refuse with SQLITE_BUSY.
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Decodes each sequence by hand: the lead byte gives the length and the first bits, and each
// continuation byte adds six more. E2 82 AC starts as 0x2, becomes 0x82 and ends as 0x20AC.
bool isValidUTF8(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        std::size_t length = 0;
        char32_t codePoint = 0;
        if (lead < 0x80) {
            ++index;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid; this check also keeps the loop
        // below within bounds.
        if (index + length > text.size()) return false;
        for (std::size_t offset = 1; offset < length; ++offset) {
            const auto continuation = static_cast<unsigned char>(text[index + offset]);
            if ((continuation & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (continuation & 0x3F);
        }
        // Indexed by sequence length, the smallest code point that needs that many bytes. It
        // rejects overlong forms: C0 AF decodes to 0x2F, below the 0x80 required for two bytes.
        // Surrogates such as ED A0 80 (0xD800) fail the last test.
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        index += length;
    }
    return true;
}

// What an error note says about a value that failed to bind: its kind and size,
// never its content (bound values may be anything the user typed).
std::string describeForError(const SQLite::Value& value) {
    struct Describe {
        std::string operator()(const SQLite::Null&) const { return "<null>"; }
        std::string operator()(std::int64_t) const { return "<integer>"; }
        std::string operator()(double) const { return "<double>"; }
        std::string operator()(const std::string& text) const { return "<text of " + std::to_string(text.size()) + " bytes>"; }
        std::string operator()(const platform::Data& data) const { return "<data of " + std::to_string(data.size()) + " bytes>"; }
    };
    return std::visit(Describe{}, value);
}

// SQLite's own result codes are not negative, so -1 cannot be mistaken for one of them.
constexpr long kWrapperFailure = -1;

// Binds one value; answers the library's result, or kWrapperFailure for a value
// the library's 32-bit lengths cannot hold. Text and bytes are copied by the
// library (SQLITE_TRANSIENT), so the value need not outlive the call.
long bindValue(sqlite3_stmt* statement, int position, const SQLite::Value& value) {
    struct Bind {
        sqlite3_stmt* statement;
        int position;
        long operator()(const SQLite::Null&) const { return sqlite3_bind_null(statement, position); }
        long operator()(std::int64_t number) const { return sqlite3_bind_int64(statement, position, number); }
        long operator()(double number) const { return sqlite3_bind_double(statement, position, number); }
        long operator()(const std::string& text) const {
            // Checked before the cast to int below: a larger size could turn negative, which the
            // library does not take as a length.
            if (text.size() > static_cast<std::size_t>(INT_MAX)) return kWrapperFailure;
            return sqlite3_bind_text(statement, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        long operator()(const platform::Data& data) const {
            if (data.size() > static_cast<std::size_t>(INT_MAX)) return kWrapperFailure;
            // A null pointer would bind NULL: an empty blob must stay an empty blob.
            if (data.empty()) return sqlite3_bind_zeroblob(statement, position, 0);
            return sqlite3_bind_blob(statement, position, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        }
    };
    return std::visit(Bind{statement, position}, value);
}

// The type is asked for first because the library's column readers may convert the value, after
// which its type is no longer defined.
SQLite::Value valueForColumn(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return std::string(text ? text : "");  // up to the first zero byte
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
        // Asked for after the blob pointer, the order SQLite recommends. An empty blob comes back
        // as a null pointer and becomes empty Data, not Null.
        const int length = sqlite3_column_bytes(statement, column);
        if (!bytes || length <= 0) return platform::Data();
        // Copied, because the library's pointer lasts only until the next step or the finalising
        // of the statement.
        return platform::Data(bytes, bytes + length);
    }
    default:
        return SQLite::Null{};
    }
}

}  // namespace

SQLite::~SQLite() { close(); }

SQLiteError SQLite::makeError(long code, const std::string& note) const {
    const char* libraryMessage = db_ ? sqlite3_errmsg(db_) : nullptr;
    std::string message = "SQLite: ";
    message += libraryMessage ? libraryMessage : "Unknown error. Coulnd't get error from sqlite.";
    message += ". ";
    message += note;
    SQLiteError error(code, std::move(message));
    // Standard error is the fallback for a connection without a handler; with one set, nothing is
    // printed here.
    if (!errorHandler) std::cerr << error.localizedDescription() << std::endl;
    return error;
}

// The handler is skipped when `tellHandler` is false, as for failed opens and text that is not
// UTF-8; the caller then learns of the failure from the exception alone.
void SQLite::fail(long code, const std::string& note, bool tellHandler) const {
    auto error = makeError(code, note);
    if (tellHandler && errorHandler) errorHandler(error);
    throw error;
}

void SQLite::open(const std::optional<platform::URL>& url, int flags) {
    sqliteFile_ = url;
    if (!url) return;
    close();
    // Cleared first and copied straight after the call, so that the number in the note comes from
    // this open and not from earlier or later work.
    errno = 0;
    const int result = sqlite3_open_v2(url->path().c_str(), &db_, flags, nullptr);
    const int openErrno = errno;
    // SQLite usually hands back a handle even when opening fails, and makeError() reads the
    // message from it. The handle is null when memory ran out, hence the check.
    if (db_) sqlite3_extended_result_codes(db_, 0);
    if (result != SQLITE_OK) {
        fail(result, "Path: " + url->absoluteString() + " errno is:" + std::to_string(openErrno), false);
    }
}

void SQLite::openInMemory() {
    close();
    errno = 0;
    // The name is a URI: without SQLITE_OPEN_URI the library would create a file of
    // that name in the working folder instead of the in-memory database.
    const int result = sqlite3_open_v2("file::memory:?cache=shared", &db_,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
    const int openErrno = errno;
    if (db_) sqlite3_extended_result_codes(db_, 0);
    if (result != SQLITE_OK) {
        const std::string path = sqliteFile_ ? sqliteFile_->absoluteString() : "none";
        fail(result, "Path: " + path + " errno is:" + std::to_string(openErrno), false);
    }
}

void SQLite::close() {
    if (!db_) return;
    sqlite3_close(db_);
    // Makes a second close harmless, such as the destructor's after an explicit close().
    db_ = nullptr;
}

SQLite::Rows SQLite::query(std::string_view sql, const std::vector<Value>& args) {
    if (shouldPrintSql) std::cerr << sql << std::endl;
    if (!isValidUTF8(sql)) {
        fail(kWrapperFailure, "Error in execute(). Couldn't convert sql to UTF8. SQL:" + std::string(sql), false);
    }
    if (!db_) fail(SQLITE_MISUSE, "Error in execute(). " + std::string(sql), true);

    sqlite3_stmt* rawStatement = nullptr;
    // A string_view need not end in a zero byte, but the prepare call reads up to one because its
    // length is given as -1.
    const std::string text(sql);
    int result = sqlite3_prepare_v2(db_, text.c_str(), -1, &rawStatement, nullptr);
    Statement statement(rawStatement);
    Rows rows;
    if (result == SQLITE_OK) {
        if (!statement) return rows;  // only blanks or a comment: nothing to run

        for (std::size_t index = 0; index < args.size(); ++index) {
            // SQLite counts positions from 1, so args[0] goes to position 1. Positions without an
            // argument stay NULL; an argument beyond the last position fails with SQLITE_RANGE and
            // is thrown below.
            const long bound = bindValue(statement.get(), static_cast<int>(index + 1), args[index]);
            if (bound != SQLITE_OK) {
                auto error = makeError(bound, "Error in sqlBindValue(). Value is: " + describeForError(args[index]));
                // Finalised before the handler is called, so the handler can use the connection
                // without this statement still open on it.
                statement.reset();
                if (errorHandler) errorHandler(error);
                throw error;
            }
        }

        int columnCount = 0;
        std::vector<std::string> columnNames;
        while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
            if (columnCount == 0) columnCount = sqlite3_column_count(statement.get());
            // Filled at the first row and reused for the later ones.
            while (static_cast<int>(columnNames.size()) < columnCount) {
                const char* name = sqlite3_column_name(statement.get(), static_cast<int>(columnNames.size()));
                columnNames.emplace_back(name ? name : "");
            }
            Row row;
            for (int column = 0; column < columnCount; ++column) {
                // Columns that share a name share one key, and the last one wins: "select 1 as a,
                // 2 as a" gives a row with only a = 2. Use aliases to keep both.
                row[columnNames[static_cast<std::size_t>(column)]] = valueForColumn(statement.get(), column);
            }
            rows.push_back(std::move(row));
        }
    }

    // A failed prepare arrives here too, with its own code, since the block above was skipped.
    // After a complete run the code is SQLITE_DONE.
    if (result == SQLITE_OK || result == SQLITE_DONE) return rows;
    // Covers all constraint kinds, NOT NULL as well as unique. It depends on extended codes being
    // off: with them on, a unique violation would be 2067 and not match 19.
    if (result == SQLITE_CONSTRAINT && ignoreUniqueConstraintErrors) return rows;
    // The message is taken while the statement still exists: finalising may reset it.
    auto error = makeError(result, "Error in execute(). " + text);
    statement.reset();
    if (errorHandler) errorHandler(error);
    throw error;
}

void SQLite::execute(std::string_view sql, const std::vector<Value>& args) { query(sql, args); }

void SQLite::startTransaction() { execute("begin transaction"); }

// When the commit fails, execute() throws before the flush and the transaction may still be open;
// transaction() then rolls it back.
void SQLite::endTransaction() {
    execute("end transaction");
    if (db_) sqlite3_db_cacheflush(db_);
}

void SQLite::rollbackTransaction() noexcept {
    // The library may already have rolled back on its own (after a full disk, for
    // example); a rollback outside a transaction would only report an error.
    if (!db_ || sqlite3_get_autocommit(db_)) return;
    // Not sent through execute(), whose exception would end the program inside a noexcept
    // function. The result is ignored.
    sqlite3_exec(db_, "rollback transaction", nullptr, nullptr, nullptr);
}

void SQLite::cleanup() {
    // The limit comes first because it bounds the analysis that optimize may run. Each statement
    // has its own try, so a failure does not stop the next one; errorHandler, if set, still hears
    // of it.
    for (const char* statement : {"PRAGMA analysis_limit=400;", "PRAGMA optimize;", "vacuum"}) {
        try {
            execute(statement);
        } catch (const SQLiteError&) {
            // Housekeeping only: a busy or read-only database simply stays as it is.
        }
    }
}

std::int64_t SQLite::last_insert_rowid() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

// Does not convert: the integer 5 gives the empty text, not "5".
std::string textValue(const SQLite::Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    return {};
}

std::optional<std::int64_t> integerValue(const SQLite::Value& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
    return std::nullopt;
}

}  // namespace corvix
