#include "Database.h"

#include "SqlNames.h"
#include "detail/Sqlite.h"

Database::Database() { connection_.setWriteAheadLog(true); }
Database::~Database() = default;

void Database::Open(const QString& file) {
    connection_.Close();
    connection_.setReadOnly(false);
    connection_.setFile(file);
    connection_.Open();
}

void Database::OpenReadOnly(const QString& file) {
    connection_.Close();
    connection_.setReadOnly(true);
    connection_.setFile(file);
    connection_.Open();
}

void Database::Close() { connection_.Close(); }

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

bool Database::TableExists(const QString& table) {
    auto rs = OpenQuery(
        QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE"),
        {table});
    return rs->RecordCount() > 0;
}

QStringList Database::TableNames() {
    auto rs = OpenQuery(QStringLiteral(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    QStringList names;
    for (; !rs->Eof(); rs->MoveNext()) names << rs->Field(0).toString();
    return names;
}
