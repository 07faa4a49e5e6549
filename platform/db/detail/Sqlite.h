#pragma once
// Private to the data layer: the SQLite handles and their owners. Nothing outside platform/db
// includes this header.

#include <sqlite3.h>

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <deque>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "AppError.h"

namespace dbdetail {

struct DbCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// How a missing table is reported: as the "object not found" of a table opened by name, or as the
// missing table of a query.
enum class Context { Query, OpenTable };

// The AppError for SQLite's text and result code: the number of DbError.h and an Italian text, with
// SQLite's own text and code on a second line ("Dettaglio tecnico: ...").
AppError translatedError(const QString& text, int rc, Context context);
// Throws the AppError for a failed SQLite call on db.
[[noreturn]] void throwError(sqlite3* db, int rc, Context context = Context::Query);

using SharedStmt = std::shared_ptr<sqlite3_stmt>;

// Holds a cached statement for one run and resets it when it leaves scope, so that it never
// keeps a read lock. The statement stays alive while held, even if the cache drops it.
class StmtUse {
public:
    explicit StmtUse(SharedStmt stmt) : stmt_(std::move(stmt)) {}
    ~StmtUse() {
        sqlite3_reset(stmt_.get());
        sqlite3_clear_bindings(stmt_.get());
    }
    StmtUse(const StmtUse&) = delete;
    StmtUse& operator=(const StmtUse&) = delete;
    sqlite3_stmt* get() const { return stmt_.get(); }

private:
    SharedStmt stmt_;
};

// A connection's prepared statements by their text, the least recently used let go first. The limit
// follows the work: it starts at InitialLimit and doubles when a statement comes back that was let
// go while the cache was full (the texts let go last are remembered by their hash), so the
// statements used again and again (every tag's INSERT at every period) all stay however many tags
// the plant has, while texts used once leave again.
class StatementCache {
public:
    static constexpr size_t InitialLimit = 4096;

    // The statement for sql, or null.
    SharedStmt find(std::string_view sql);
    // Keeps stmt for sql (not in the cache yet), letting the least recently used go when full.
    void insert(std::string_view sql, SharedStmt stmt);
    void clear();
    size_t size() const { return index_.size(); }
    size_t limit() const { return limit_; }

private:
    struct Entry {
        std::string sql;
        SharedStmt stmt;
    };
    void remember(size_t hash);

    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // views into entries_
    std::deque<size_t> letGo_;  // hashes of the texts let go, the oldest first
    std::unordered_multiset<size_t> letGoSet_;
    size_t limit_ = InitialLimit;
};

// One open (or closed) database connection, shared by the Connection object that owns it and
// watched (weakly) by the recordsets opened on it.
struct ConnectionState {
    ~ConnectionState();
    QString file;
    // The file's canonical path while open: connections to the same file are told by it.
    QString canonicalFile;
    bool wal = false;
    bool readOnly = false;  // a reader of its own (opens read-only; never upgrades the file)
    int busyTimeoutMs = 2000;
    DbPtr db;
    StatementCache cache;
    quint64 prepared = 0;  // statements prepared on this connection so far
    std::function<void()> beforeClose;  // Connection::setBeforeClose

    void open();
    void close() noexcept;
    bool isOpen() const { return db != nullptr; }
    // A prepared statement for sql, kept for reuse until the connection closes. Use it through
    // StmtUse so it is reset after each run.
    SharedStmt prepareCached(const QByteArray& sql, Context context = Context::Query);
    // A statement of its own for sql (not cached).
    StmtPtr prepare(const QByteArray& sql, Context context = Context::Query);
    // Runs a statement that returns no rows; returns the number of changed rows.
    int exec(const QByteArray& sql, const QVariantList& params = {});
    // Called before every statement on this connection: commits a write batch that another
    // connection holds open on the same file, or this connection's own before a BEGIN.
    void beforeStatement(const QByteArray& sql);
};

// The open write batches (Connection::setOpenBatch).
void setOpenBatch(ConnectionState* owner, std::function<void()> commitNow);
void clearOpenBatch(ConnectionState* owner);

// Binds the values of params to the positional parameters of stmt.
void bindAll(sqlite3* db, sqlite3_stmt* stmt, const QVariantList& params);
void bindValue(sqlite3* db, sqlite3_stmt* stmt, int index, const QVariant& value, bool yesNoColumn = false);
// Reads column i of the current row as stored: dates stay whole seconds since the epoch
// (Recordset converts the values that are read).
QVariant columnValue(sqlite3_stmt* stmt, int i);
// A stored date (seconds since the epoch, or local text of the older format) as a local
// QDateTime; other values unchanged.
QVariant dateValue(const QVariant& stored);
// The kind of a declared column type.
bool isDateType(const char* declType);
bool isYesNoType(const char* declType);

}  // namespace dbdetail
