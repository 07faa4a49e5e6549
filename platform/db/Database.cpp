#include "Database.h"

#include "SqlNames.h"
#include "detail/Sqlite.h"

Database::Database() { connection_.setWriteAheadLog(true); }
Database::~Database() = default;

void Database::Open(const QString& file) {
    Close();
    connection_.setReadOnly(false);
    connection_.setFile(file);
    connection_.Open();
}

void Database::OpenReadOnly(const QString& file) {
    Close();
    connection_.setReadOnly(true);
    connection_.setFile(file);
    connection_.Open();
}

void Database::Close() {
    connection_.Close();
    tables_.reset();
    cacheKiB_ = 0;
}

std::unique_ptr<Recordset> Database::OpenTable(const QString& table) {
    quotedTableName(table);  // refuse anything but a plain name before touching the database
    auto rs = std::make_unique<Recordset>(table);
    rs->setSource(connection_, SourceKind::AppendOnlyTable, table, LockType::Optimistic);
    rs->Open();
    return rs;
}

std::unique_ptr<Recordset> Database::OpenSnapshot(const QString& table) {
    auto rs = std::make_unique<Recordset>(table);
    rs->setSource(connection_, SourceKind::Table, table, LockType::ReadOnly);
    rs->Open();
    return rs;
}

std::unique_ptr<Recordset> Database::OpenQuery(const QString& sql, const QVariantList& parameters) {
    auto rs = std::make_unique<Recordset>();
    rs->setSource(connection_, SourceKind::Sql, sql, LockType::ReadOnly);
    rs->setParameters(parameters);
    rs->Open();
    return rs;
}

int Database::Execute(const QString& sql, const QVariantList& parameters) {
    return connection_.Execute(sql, parameters);
}

qint64 Database::schemaVersion() {
    const auto state = connection_.state();
    if (!state->isOpen()) state->open();
    dbdetail::StmtUse use(state->prepareCached(QByteArrayLiteral("PRAGMA schema_version")));
    const int rc = sqlite3_step(use.get());
    if (rc != SQLITE_ROW) dbdetail::throwError(state->db.get(), rc);
    return sqlite3_column_int64(use.get(), 0);
}

bool Database::TableExists(const QString& table) {
    const qint64 version = schemaVersion();
    if (tables_ && version == tablesVersion_) return tables_->contains(table.toLower());
    QSet<QString> names;
    auto rs = OpenQuery(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table'"));
    for (; !rs->Eof(); rs->MoveNext()) names.insert(rs->Field(0).toString().toLower());
    const bool found = names.contains(table.toLower());
    // A list read inside a write transaction of this connection is not kept: a rollback could take
    // its changes back and a later change elsewhere give the schema the same version again.
    if (sqlite3_txn_state(connection_.state()->db.get(), "main") != SQLITE_TXN_WRITE) {
        tables_ = std::move(names);
        tablesVersion_ = version;
        keepStatementsOfEveryTable();
    } else {
        tables_.reset();
    }
    return found;
}

void Database::CreateTable(const QString& table, const QString& columns) {
    const QString sql = QStringLiteral("CREATE TABLE ") + quotedTableName(table) + QStringLiteral(" (") + columns +
                        QLatin1Char(')');
    const bool known = tables_ && schemaVersion() == tablesVersion_;
    connection_.Execute(sql);
    // Committed at once (no transaction could take it back) and the only change of the schema
    // since the list was read: the table joins the list.
    if (known && sqlite3_get_autocommit(connection_.state()->db.get()) && schemaVersion() == tablesVersion_ + 1) {
        tables_->insert(table.toLower());
        ++tablesVersion_;
        keepStatementsOfEveryTable();
    }
}

void Database::keepStatementsOfEveryTable() {
    connection_.state()->cache.reserve(dbdetail::StatementCache::InitialLimit + size_t(tables_->size()));
    // SQLite's own 2,000 KiB, and 2 KiB more per table, set again in steps of 1 MiB.
    constexpr qint64 BaseKiB = 2000, PerTableKiB = 2, StepKiB = 1024;
    const qint64 wanted = BaseKiB + PerTableKiB * tables_->size();
    if (wanted < (cacheKiB_ ? cacheKiB_ : BaseKiB) + StepKiB) return;
    const QByteArray pragma = "PRAGMA cache_size = -" + QByteArray::number(wanted);
    if (sqlite3_exec(connection_.state()->db.get(), pragma.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        cacheKiB_ = wanted;
}

QStringList Database::TableNames() {
    auto rs = OpenQuery(QStringLiteral(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    QStringList names;
    for (; !rs->Eof(); rs->MoveNext()) names << rs->Field(0).toString();
    return names;
}
