/*
 * Wraps one cached prepared statement of a connection. The constructor opens the connection when
 * needed, takes the statement from the connection's cache and binds the parameters. next steps the
 * statement, and the column readers read the current row straight from SQLite without copying it.
 * The done flag keeps next returning false once the statement has ended or failed.
 */
#include "RowCursor.h"

#include "AppError.h"
#include "Connection.h"
#include "DbError.h"
#include "detail/Sqlite.h"

struct RowCursor::Impl {
    std::shared_ptr<dbdetail::ConnectionState> state;
    std::unique_ptr<dbdetail::StmtUse> use;
    bool done = false;  // stepping a finished statement again would run it again
};

RowCursor::RowCursor(Connection& connection, const QString& sql, const QVariantList& parameters)
    : d_(std::make_unique<Impl>()) {
    d_->state = connection.state();
    if (!d_->state->isOpen()) d_->state->open();
    d_->use = std::make_unique<dbdetail::StmtUse>(d_->state->prepareCached(sql.toUtf8()));
    dbdetail::bindAll(d_->state->db.get(), d_->use->get(), parameters);
}

RowCursor::~RowCursor() = default;

bool RowCursor::next() {
    if (d_->done) return false;
    const int rc = sqlite3_step(d_->use->get());
    if (rc == SQLITE_ROW) return true;
    // An error also marks the cursor done before it throws, so a later next returns false instead
    // of stepping the statement again.
    d_->done = true;
    if (rc != SQLITE_DONE) dbdetail::throwError(d_->state->db.get(), rc);
    return false;
}

bool RowCursor::isNull(int column) const { return sqlite3_column_type(d_->use->get(), column) == SQLITE_NULL; }
qint64 RowCursor::integer(int column) const { return sqlite3_column_int64(d_->use->get(), column); }
double RowCursor::real(int column) const { return sqlite3_column_double(d_->use->get(), column); }
