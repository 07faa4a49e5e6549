#include "detail/Sqlite.h"

#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "AppError.h"
#include "DbError.h"
#include "detail/StoredTime.h"
#include "detail/Upgrade.h"

namespace dbdetail {

namespace {

// With a handle, sqlite3_errmsg gives the text of its last failure; without one, only the generic
// text of the code is available.
QString messageOf(sqlite3* db, int rc) {
    if (db) return QString::fromUtf8(sqlite3_errmsg(db));
    return QString::fromUtf8(sqlite3_errstr(rc));
}

// Message prefixes that translatedError matches to tell a reserved or missing name when the result
// code alone does not.
const QLatin1String kReservedName("object name reserved for internal use: ");
const QLatin1String kNoSuchTable("no such table: ");

}  // namespace

QString technicalDetail(const QString& text, int rc) {
    return QStringLiteral("Dettaglio tecnico: %1 (codice SQLite %2)").arg(text).arg(rc);
}

// The number is chosen by the primary code: rc & 0xFF strips the extended part turned on in open,
// so SQLITE_CONSTRAINT_UNIQUE (2067) becomes 19, SQLITE_CONSTRAINT, and RowRefused. Only codes not
// listed fall through to the text checks.
AppError translatedError(const QString& text, int rc, Context context) {
    auto error = [&](qint64 number, const QString& italian) {
        return AppError(number, italian + QLatin1Char('\n') + technicalDetail(text, rc));
    };
    switch (rc & 0xFF) {
        case SQLITE_CONSTRAINT:
            return error(
                DbError::RowRefused,
                QStringLiteral("Riga rifiutata dal database: valore duplicato, riferimento a una riga "
                               "inesistente o campo obbligatorio vuoto."));
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return error(
                DbError::NotADatabase,
                QStringLiteral("Il file non è un database di questo programma oppure è danneggiato."));
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return error(DbError::Locked, QStringLiteral("Il database è bloccato da un altro programma."));
        case SQLITE_READONLY:
            return error(
                DbError::ReadOnly,
                QStringLiteral("Il database è di sola lettura: il file, la sua cartella o il disco non "
                               "permettono di scrivere."));
        case SQLITE_FULL:
            return error(DbError::DiskFull,
                         QStringLiteral("Il disco è pieno: il database non può crescere."));
        case SQLITE_IOERR:
            return error(DbError::DiskError,
                         QStringLiteral("Errore del disco durante la lettura o la scrittura del database."));
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return error(DbError::CannotOpen,
                         QStringLiteral("Impossibile accedere al file del database: manca la cartella o non "
                                        "si hanno i permessi."));
        default:
            break;
    }
    // Reached only for unlisted codes such as the generic SQLITE_ERROR, where the message text
    // tells a reserved or missing name apart.
    if (text.startsWith(kReservedName))
        return error(DbError::InvalidName,
                     QStringLiteral("Il nome '%1' è riservato al database: usare un altro nome.")
                         .arg(text.mid(kReservedName.size())));
    if (text.startsWith(kNoSuchTable)) {
        const QString table = text.mid(kNoSuchTable.size());
        // Opening a table by name reports a missing object without the technical detail; elsewhere
        // the missing table is reported with it.
        if (context == Context::OpenTable)
            return AppError(DbError::ObjectNotFound,
                            QStringLiteral("Impossibile trovare l'oggetto '%1'.").arg(table));
        return error(DbError::MissingTable,
                     QStringLiteral("La tabella '%1' non esiste nel database.").arg(table));
    }
    return error(DbError::Failed, QStringLiteral("Il database ha rifiutato l'operazione."));
}

void throwError(sqlite3* db, int rc, Context context) {
    throw translatedError(messageOf(db, rc), rc, context);
}

namespace {

// The open transaction of one connection: the thread it was begun on and the call that commits it.
struct OpenBatch {
    ConnectionState* owner;
    QThread* thread;
    std::function<void()> commitNow;
};

// A function-local static, built on first use and shared by every connection in the process; every
// access here goes through openBatchesMutex.
std::vector<OpenBatch>& openBatches() {
    static std::vector<OpenBatch> batches;
    return batches;
}

std::mutex& openBatchesMutex() {
    static std::mutex m;
    return m;
}

// Trims blanks and upper-cases the first five characters, so " begin immediate" counts; text
// starting with a comment does not.
bool startsTransaction(const QByteArray& sql) {
    const QByteArray t = sql.trimmed().left(5).toUpper();
    return t == "BEGIN";
}

}  // namespace

// A second call for the same owner replaces its entry, so each connection has at most one batch,
// tied to the thread of the latest call.
void setOpenBatch(ConnectionState* owner, std::function<void()> commitNow) {
    std::lock_guard<std::mutex> lock(openBatchesMutex());
    auto& all = openBatches();
    for (OpenBatch& b : all) {
        if (b.owner == owner) {
            b.thread = QThread::currentThread();
            b.commitNow = std::move(commitNow);
            return;
        }
    }
    all.push_back({owner, QThread::currentThread(), std::move(commitNow)});
}

void clearOpenBatch(ConnectionState* owner) {
    std::lock_guard<std::mutex> lock(openBatchesMutex());
    auto& all = openBatches();
    all.erase(std::remove_if(all.begin(), all.end(), [owner](const OpenBatch& b) { return b.owner == owner; }),
              all.end());
}

// Only batches begun on the calling thread are looked at. The first one that either belongs to
// another connection to the same file or is this connection's own while sql starts a BEGIN is
// taken off the list and committed. Example: connection A leaves a batch open on this thread and
// connection B on the same file prepares a statement; A's batch is committed first, so B does not
// meet A's uncommitted write.
void ConnectionState::beforeStatement(const QByteArray& sql) {
    // A batch is committed on the thread that opened it; readers on other threads see what was
    // committed before (write-ahead log) and never wait on it.
    std::function<void()> commitNow;
    {
        std::lock_guard<std::mutex> lock(openBatchesMutex());
        auto& all = openBatches();
        if (all.empty()) return;
        QThread* here = QThread::currentThread();
        for (auto it = all.begin(); it != all.end(); ++it) {
            if (it->thread != here) continue;
            // An empty canonicalFile, which a closed connection has, matches no file, so it never
            // commits another connection's batch.
            const bool other = it->owner != this && !canonicalFile.isEmpty() &&
                               it->owner->canonicalFile == canonicalFile;
            const bool ownBegin = it->owner == this && startsTransaction(sql);
            if (!other && !ownBegin) continue;
            commitNow = std::move(it->commitNow);
            all.erase(it);
            break;
        }
    }
    // Called after the mutex is released and after the entry is erased: code run by the commit can
    // take the non-recursive mutex again and will not find the same batch.
    if (commitNow) commitNow();
}

ConnectionState::~ConnectionState() { clearOpenBatch(this); }

void ConnectionState::open() {
    // A second open keeps the existing handle.
    if (db) return;
    if (file.isEmpty()) throw AppError(DbError::Failed, QStringLiteral("Nessun file di database impostato."));
    const QFileInfo info(file);
    if (!info.exists() || !info.isFile())
        throw AppError(DbError::Failed, QStringLiteral("Impossibile trovare il file '%1'.").arg(file));
    // The failure names the file: a statement's error alone does not say which database it met.
    auto failed = [&](const AppError& e) {
        return AppError(e.Number(), QStringLiteral("'%1': %2").arg(file, e.Description()));
    };
    // An empty file would silently become an empty database.
    if (info.size() == 0)
        throw AppError(
            DbError::NotADatabase,
            QStringLiteral("'%1': il file è vuoto, non è un database di questo programma.").arg(file));

    sqlite3* raw = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is never created; SQLITE_OPEN_NOMUTEX leaves the
    // handle without its own locking, one thread at a time.
    const int rc = sqlite3_open_v2(file.toUtf8().constData(), &raw,
                                   (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    // Held by its owner before rc is checked, so the throwing path does not leave the handle
    // unowned.
    DbPtr handle(raw);
    if (rc != SQLITE_OK) throw failed(translatedError(messageOf(raw, rc), rc, Context::Query));
    // Extended codes keep the detailed number in the technical detail; translatedError masks them
    // back to the primary code.
    sqlite3_extended_result_codes(raw, 1);
    // A locked database is retried for busyTimeoutMs before SQLITE_BUSY comes back as
    // DbError::Locked.
    sqlite3_busy_timeout(raw, busyTimeoutMs);

    auto run = [&](const char* sql) {
        char* err = nullptr;
        const int r = sqlite3_exec(raw, sql, nullptr, nullptr, &err);
        // The message is taken from messageOf instead, so the buffer from sqlite3_exec is only
        // freed.
        sqlite3_free(err);
        if (r != SQLITE_OK) throw failed(translatedError(messageOf(raw, r), r, Context::Query));
    };
    // Reading the schema tells a foreign or damaged file at once.
    run("PRAGMA foreign_keys = ON; SELECT count(*) FROM sqlite_schema;");
    // Write-ahead logging lets readers on other threads go on while a batch is open (see
    // beforeStatement); it is skipped on a read-only handle.
    if (wal && !readOnly) run("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    // An older file is brought to the current format here, once; a newer one is refused.
    ensureStoredFormat(raw, file, readOnly);
    // db is set only after every step succeeded, so any throw above leaves the state closed and
    // the next open starts over.
    db = std::move(handle);
    // The resolved path lets beforeStatement match two connections to one file even when they name
    // it by different paths.
    canonicalFile = info.canonicalFilePath();
}

void ConnectionState::close() noexcept {
    if (beforeClose) {
        // The callback is moved out and the member cleared before the call, so a close reached
        // from inside it does not run it again; its exceptions are swallowed because close is
        // noexcept.
        const std::function<void()> lastChance = std::move(beforeClose);
        beforeClose = nullptr;
        try {
            lastChance();
        } catch (...) {
        }
        // Cleared again in case the callback stored a new one.
        beforeClose = nullptr;
    }
    clearOpenBatch(this);  // the open transaction ends with the connection
    cache.clear();         // statements go before the connection
    db.reset();
    canonicalFile.clear();
}

StmtPtr ConnectionState::prepare(const QByteArray& sql, Context context) {
    if (!db)
        throw AppError(DbError::ObjectClosed,
                       QStringLiteral("Operazione non consentita se l'oggetto è chiuso."));
    // Commits a batch that must end before this statement, as described at beforeStatement;
    // prepared counts every compile.
    beforeStatement(sql);
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    ++prepared;
    const int rc = sqlite3_prepare_v2(db.get(), sql.constData(), int(sql.size()), &stmt, &tail);
    // Owned before the rc check, like the handle in open.
    StmtPtr owned(stmt);
    if (rc != SQLITE_OK) throwError(db.get(), rc, context);
    // One statement only: a second one would silently be left out.
    const char* end = sql.constData() + sql.size();
    // Example: for "SELECT 1; SELECT 2", tail points at " SELECT 2", which compiles to a
    // statement, so the text is refused; "SELECT 1; -- note" compiles to none and is accepted.
    if (tail && tail < end) {
        sqlite3_stmt* next = nullptr;
        const int rc2 = sqlite3_prepare_v2(db.get(), tail, int(end - tail), &next, nullptr);
        StmtPtr rest(next);
        if (rc2 != SQLITE_OK || rest)
            throw AppError(DbError::InvalidArgument,
                           QStringLiteral("Una sola istruzione SQL alla volta con parametri o cursore."));
    }
    return owned;
}

// A hit skips prepare, so beforeStatement is called here for the same batch commit; a miss gets it
// from prepare.
SharedStmt ConnectionState::prepareCached(const QByteArray& sql, Context context) {
    const std::string_view key(sql.constData(), size_t(sql.size()));
    if (SharedStmt cached = cache.find(key)) {
        beforeStatement(sql);
        return cached;
    }
    // A statement let go while in use lives on in its StmtUse.
    SharedStmt stmt(prepare(sql, context).release(), StmtFinalizer());
    cache.insert(key, stmt);
    return stmt;
}

// A hit moves its entry to the front, so the back of the list holds the least recently used
// statement.
SharedStmt StatementCache::find(std::string_view sql) {
    const auto it = index_.find(sql);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->stmt;
}

// Example: with a limit of 4 and four entries, inserting a text that was evicted and remembered
// doubles the limit to 8 instead of evicting again. Otherwise the oldest entries are dropped until
// there is room, and their hashes are remembered.
void StatementCache::insert(std::string_view sql, SharedStmt stmt) {
    const size_t hash = std::hash<std::string_view>()(sql);
    if (const auto seen = letGoSet_.find(hash); seen != letGoSet_.end()) {
        // Needed again after being let go: the work does not fit.
        letGoSet_.erase(seen);
        if (index_.size() >= limit_) limit_ *= 2;
    }
    while (index_.size() >= limit_) {
        Entry& oldest = entries_.back();
        remember(std::hash<std::string_view>()(oldest.sql));
        index_.erase(oldest.sql);
        entries_.pop_back();
    }
    entries_.push_front(Entry{std::string(sql), std::move(stmt)});
    index_.emplace(entries_.front().sql, entries_.begin());
}

// The history of evicted texts is bounded by the current limit; the oldest hashes are forgotten
// first.
void StatementCache::remember(size_t hash) {
    letGo_.push_back(hash);
    letGoSet_.insert(hash);
    while (letGo_.size() > limit_) {
        if (const auto it = letGoSet_.find(letGo_.front()); it != letGoSet_.end()) letGoSet_.erase(it);
        letGo_.pop_front();
    }
}

// Resets the limit as well, so growth on one connection does not outlive its close.
void StatementCache::clear() {
    index_.clear();
    entries_.clear();
    letGo_.clear();
    letGoSet_.clear();
    limit_ = InitialLimit;
}

// Opens the connection when needed. With parameters the text must be one statement, cached and
// bound; its rows are stepped through and discarded, and the number of changed rows is returned.
int ConnectionState::exec(const QByteArray& sql, const QVariantList& params) {
    if (!db) open();
    if (params.isEmpty()) beforeStatement(sql);  // with parameters it runs through prepareCached
    if (!params.isEmpty()) {
        StmtUse use(prepareCached(sql));
        bindAll(db.get(), use.get(), params);
        int rc;
        while ((rc = sqlite3_step(use.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) throwError(db.get(), rc);
        return sqlite3_changes(db.get());
    }
    // Without parameters the text may hold several statements.
    const char* tail = sql.constData();
    const char* end = tail + sql.size();
    int changes = 0;
    // Each pass compiles the next statement from tail, uncached, and runs it to the end. The
    // result is the change count of the last statement run, 0 when the text holds none.
    while (tail < end) {
        sqlite3_stmt* raw = nullptr;
        const char* next = nullptr;
        ++prepared;
        const int rc = sqlite3_prepare_v2(db.get(), tail, int(end - tail), &raw, &next);
        StmtPtr stmt(raw);
        if (rc != SQLITE_OK) throwError(db.get(), rc);
        tail = next;
        if (!stmt) continue;  // blanks or a comment
        int s;
        while ((s = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        }
        if (s != SQLITE_DONE) throwError(db.get(), s);
        changes = sqlite3_changes(db.get());
    }
    return changes;
}

void bindValue(sqlite3* db, sqlite3_stmt* stmt, int index, const QVariant& value, bool yesNoColumn) {
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(stmt, index);
    } else if (yesNoColumn) {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (value.typeId() == QMetaType::Bool || ok) {
            const bool on = value.typeId() == QMetaType::Bool ? value.toBool() : d != 0.0;
            rc = sqlite3_bind_int(stmt, index, on ? -1 : 0);
        } else {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
    } else {
        // Outside yes/no columns a bool is still stored as -1 or 0, and every integer type goes
        // through the 64-bit binding.
        switch (value.typeId()) {
            case QMetaType::Bool:
                rc = sqlite3_bind_int(stmt, index, value.toBool() ? -1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::ULong:
            case QMetaType::ULongLong:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
                rc = sqlite3_bind_int64(stmt, index, value.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(stmt, index, value.toDouble());
                break;
            // Dates are stored as the instant they name (StoredTime.h).
            case QMetaType::QDateTime: {
                const QDateTime t = value.toDateTime();
                // An invalid date binds NULL rather than a number.
                rc = t.isValid() ? sqlite3_bind_int64(stmt, index, storedSeconds(t)) : sqlite3_bind_null(stmt, index);
                break;
            }
            case QMetaType::QDate: {
                const QDate d = value.toDate();
                rc = d.isValid() ? sqlite3_bind_int64(stmt, index, storedSeconds(d)) : sqlite3_bind_null(stmt, index);
                break;
            }
            // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because the local array is
            // destroyed when the case ends; the text branches rely on the same.
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                rc = sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            // Any other type goes through its string form, so a QString is bound as itself.
            default: {
                const QByteArray text = value.toString().toUtf8();
                rc = sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                break;
            }
        }
    }
    if (rc != SQLITE_OK) throwError(db, rc);
}

// The count must match exactly. Values bind by position from 1 with no yes/no hint, so a bool goes
// as -1 or 0.
void bindAll(sqlite3* db, sqlite3_stmt* stmt, const QVariantList& params) {
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != params.size())
        throw AppError(DbError::InvalidArgument,
                       QStringLiteral("Numero di parametri errato: attesi %1, passati %2.")
                           .arg(expected)
                           .arg(params.size()));
    for (int i = 0; i < params.size(); ++i) bindValue(db, stmt, i + 1, params[i]);
}

// Only the exact declared names match, in any case: "Date" or "datetime" do, "DATETIME(3)" does
// not, and a null declared type, as for an expression column, never does.
bool isDateType(const char* declType) {
    if (!declType) return false;
    const QByteArray t = QByteArray(declType).toUpper();
    return t == "DATETIME" || t == "DATE";
}

bool isYesNoType(const char* declType) {
    if (!declType) return false;
    const QByteArray t = QByteArray(declType).toUpper();
    return t == "YESNO" || t == "ONOFF";
}

// Converts by the storage class of the current row's value, not the declared type; the default
// branch covers text. An integer comes back as qlonglong, so a date stays a number until dateValue
// turns it into a date.
QVariant columnValue(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_NULL:
            return QVariant();
        case SQLITE_INTEGER:
            return QVariant(qlonglong(sqlite3_column_int64(stmt, i)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(stmt, i));
        case SQLITE_BLOB: {
            const void* data = sqlite3_column_blob(stmt, i);
            // A zero-length blob gives a null pointer and size 0, which makes an empty QByteArray.
            return QVariant(QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(stmt, i)));
        }
        default:
            return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                              sqlite3_column_bytes(stmt, i)));
    }
}

// Turns a stored date value into a QDateTime in local time: integer seconds directly, a real value
// floored to whole seconds first, text of the older format parsed as local date and time. Null,
// blobs and other values come back unchanged.
QVariant dateValue(const QVariant& stored) {
    switch (stored.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
            return QVariant(localDateTime(stored.toLongLong()));
        case QMetaType::Double:
            // floor, not truncation: -0.5 gives -1, the second that holds the instant, rather than
            // 0.
            return QVariant(localDateTime(qint64(std::floor(stored.toDouble()))));
        case QMetaType::QString: {
            // Local text of the older format, in a value that the upgrade could not read as a date.
            QDate date;
            QTime time;
            // Text that is not in the older local form is given back as the text itself.
            if (!parseLocalText(stored.toString(), date, time)) return stored;
            return QVariant(QDateTime(date, time));
        }
        default:
            return stored;
    }
}

}  // namespace dbdetail
