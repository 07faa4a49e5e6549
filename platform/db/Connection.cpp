/*
 * Forwards each setting and action of the connection to the shared ConnectionState, which holds
 * the file, the options, the database handle and the callbacks; the data layer's recordsets reach
 * the same state through state().
 */
#include "Connection.h"

#include "detail/Sqlite.h"

Connection::Connection() : state_(std::make_shared<dbdetail::ConnectionState>()) {}

// Closing here, and not only in Close, is what runs the before-close callback when a connection is
// destroyed while still open.
Connection::~Connection() { state_->close(); }

QString Connection::File() const { return state_->file; }
void Connection::setFile(const QString& path) { state_->file = path; }
void Connection::setWriteAheadLog(bool on) { state_->wal = on; }
void Connection::setReadOnly(bool on) { state_->readOnly = on; }

void Connection::setBusyTimeout(int milliseconds) {
    state_->busyTimeoutMs = milliseconds;
    // An open handle takes the new timeout at once; the value is kept in the state either way.
    if (state_->db) sqlite3_busy_timeout(state_->db.get(), milliseconds);
}

int Connection::busyTimeout() const { return state_->busyTimeoutMs; }

void Connection::Open() { state_->open(); }
void Connection::Close() { state_->close(); }
bool Connection::isOpen() const { return state_->isOpen(); }
// SQLite's autocommit flag is 0 exactly while a transaction is open, whoever began it; a
// connection with no handle reports false.
bool Connection::inTransaction() const { return state_->db && sqlite3_get_autocommit(state_->db.get()) == 0; }

int Connection::Execute(const QString& sql, const QVariantList& params) {
    return state_->exec(sql.toUtf8(), params);
}

quint64 Connection::preparedStatements() const { return state_->prepared; }

void Connection::setOpenBatch(std::function<void()> commitNow) { dbdetail::setOpenBatch(state_.get(), std::move(commitNow)); }
void Connection::clearOpenBatch() { dbdetail::clearOpenBatch(state_.get()); }

void Connection::setBeforeClose(std::function<void()> lastChance) {
    state_->beforeClose = std::move(lastChance);
}
void Connection::clearBeforeClose() { state_->beforeClose = nullptr; }
