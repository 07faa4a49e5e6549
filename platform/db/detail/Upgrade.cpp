#include "detail/Upgrade.h"

#include <QHash>
#include <QStringList>
#include <vector>

#include "AppError.h"
#include "DbError.h"
#include "StoredFormat.h"
#include "detail/Sqlite.h"
#include "detail/StoredTime.h"

namespace dbdetail {

namespace {

// Doubles any embedded double quote and wraps the result, so any table or column name is a valid
// identifier: a"b becomes "a""b".
QString quoted(const QString& name) {
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// The raw handle is owned before rc is checked, so a statement that was partly made is still
// finalized when throwError throws.
StmtPtr prepareOn(sqlite3* db, const QString& sql) {
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &raw, nullptr);
    StmtPtr stmt(raw);
    if (rc != SQLITE_OK) throwError(db, rc);
    return stmt;
}

// SQLite's error text is freed unread; throwError is given only db and rc.
void execOn(sqlite3* db, const QString& sql) {
    const QByteArray text = sql.toUtf8();
    char* err = nullptr;
    const int rc = sqlite3_exec(db, text.constData(), nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc != SQLITE_OK) throwError(db, rc);
}

// SQLite reports 0 for a file whose user_version was never set.
int userVersion(sqlite3* db) {
    StmtPtr stmt = prepareOn(db, QStringLiteral("PRAGMA user_version"));
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) throwError(db, rc);
    return sqlite3_column_int(stmt.get(), 0);
}

// Collects column 0 of every row as text. The loop ends on the first result that is not
// SQLITE_ROW, and anything other than SQLITE_DONE throws.
QStringList column0(sqlite3* db, const QString& sql) {
    StmtPtr stmt = prepareOn(db, sql);
    QStringList out;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
    if (rc != SQLITE_DONE) throwError(db, rc);
    return out;
}

// The date columns of a table (declared DATETIME or DATE).
QStringList dateColumns(sqlite3* db, const QString& table) {
    // In table_info rows, column 1 is the column name and column 2 its declared type.
    StmtPtr stmt = prepareOn(db, QStringLiteral("PRAGMA table_info(") + quoted(table) + QLatin1Char(')'));
    QStringList out;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        const char* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 2));
        if (isDateType(type))
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1)));
    }
    if (rc != SQLITE_DONE) throwError(db, rc);
    return out;
}

// Rewrites the text dates of one column as instants, in the order the rows were appended.
void convertColumn(sqlite3* db, const QString& table, const QString& column) {
    const QString t = quoted(table), c = quoted(column);
    struct Row {
        qint64 rowid;
        QString text;
    };
    std::vector<Row> rows;
    {
        // All rows are read and the statement is finalized before any UPDATE runs. Only values
        // stored as text are taken, so values that are already integers stay as they are. The
        // rowid order is the append order, which decides which instant a repeated-hour text gets.
        StmtPtr read = prepareOn(db, QStringLiteral("SELECT rowid, %1 FROM %2 WHERE typeof(%1) = 'text' ORDER BY rowid")
                                         .arg(c, t));
        int rc;
        while ((rc = sqlite3_step(read.get())) == SQLITE_ROW)
            rows.push_back({sqlite3_column_int64(read.get(), 0),
                            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 1)),
                                              sqlite3_column_bytes(read.get(), 1))});
        if (rc != SQLITE_DONE) throwError(db, rc);
    }
    // A column with no text values needs no UPDATE statement.
    if (rows.empty()) return;

    StmtPtr write = prepareOn(db, QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?").arg(t, c));
    // For a text that names two instants, the first row gets instants[0] and the second
    // instants[1]. A third row also gets instants[1], because the index is clamped to size - 1.
    QHash<QString, int> seen;  // texts of the repeated hour met so far, and how often
    for (const Row& row : rows) {
        QDate d;
        QTime time;
        if (!parseLocalText(row.text, d, time)) continue;  // not a date: kept as it is
        const QVector<qint64> instants = instantsOfLocalTime(d, time);
        qint64 value = instants.first();
        if (instants.size() > 1) {
            int& n = seen[row.text];
            value = instants[std::min<int>(n, int(instants.size()) - 1)];
            ++n;
        }
        // Both parameters are bound again on every row, and the reset lets the same prepared
        // UPDATE run for the next one.
        sqlite3_bind_int64(write.get(), 1, value);
        sqlite3_bind_int64(write.get(), 2, row.rowid);
        const int rc = sqlite3_step(write.get());
        if (rc != SQLITE_DONE) throwError(db, rc);
        sqlite3_reset(write.get());
    }
}

void upgradeTables(sqlite3* db) {
    // Tables whose names start with sqlite_ are SQLite's own and are skipped. Sorting by name
    // fixes the order of the work.
    const QStringList tables = column0(
        db, QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                           "ORDER BY name"));
    for (const QString& table : tables) {
        const QStringList columns = dateColumns(db, table);
        if (columns.isEmpty()) continue;
        // Indexes of the table go while its rows change and come back afterwards, as they were.
        std::vector<std::pair<QString, QString>> indexes;
        {
            // Indexes with no SQL are the ones SQLite made itself for UNIQUE or PRIMARY KEY. They
            // can't be dropped and are rebuilt by SQLite, so only indexes with CREATE text are
            // saved.
            StmtPtr stmt = prepareOn(db, QStringLiteral("SELECT name, sql FROM sqlite_schema WHERE type = 'index' "
                                                        "AND tbl_name = ? AND sql IS NOT NULL"));
            const QByteArray name = table.toUtf8();
            sqlite3_bind_text(stmt.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            int rc;
            while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
                indexes.emplace_back(
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0))),
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1))));
            if (rc != SQLITE_DONE) throwError(db, rc);
        }
        for (const auto& index : indexes) execOn(db, QStringLiteral("DROP INDEX ") + quoted(index.first));
        for (const QString& column : columns) convertColumn(db, table, column);
        // Each index is recreated from its own CREATE INDEX text, so its name, columns and options
        // come back unchanged.
        for (const auto& index : indexes) execOn(db, index.second);
    }
}

}  // namespace

void ensureStoredFormat(sqlite3* db, const QString& file, bool readOnly) {
    auto newer = [&](int version) {
        return AppError(DbError::NotADatabase,
                        QStringLiteral("'%1': il database è stato scritto da una versione più recente del "
                                       "programma (formato %2; questa versione legge fino al formato %3) e non "
                                       "viene aperto, per non leggerne i dati in modo errato.")
                            .arg(file)
                            .arg(version)
                            .arg(kStoredFormatVersion));
    };
    try {
        int version = userVersion(db);
        // A file that is already current opens with no transaction and no write.
        if (version == kStoredFormatVersion) return;
        if (version > kStoredFormatVersion) throw newer(version);
        // A read-only connection can't write the converted values, so an older file is refused.
        if (readOnly)
            throw AppError(DbError::NotADatabase,
                           QStringLiteral("'%1': il database è in un formato precedente e va aperto prima in "
                                          "scrittura per essere aggiornato.")
                               .arg(file));

        // BEGIN IMMEDIATE takes the write lock at once, so no other writer can change the version
        // between the check below and the upgrade.
        execOn(db, QStringLiteral("BEGIN IMMEDIATE"));
        try {
            version = userVersion(db);  // another program may have upgraded it meanwhile
            if (version > kStoredFormatVersion) throw newer(version);
            // When another program has already brought the file to the current version, the empty
            // transaction is just committed.
            if (version < kStoredFormatVersion) {
                upgradeTables(db);
                execOn(db, QStringLiteral("PRAGMA user_version = %1").arg(kStoredFormatVersion));
            }
            execOn(db, QStringLiteral("COMMIT"));
        } catch (...) {
            // The rollback's own result is ignored so that the first exception is the one
            // rethrown.
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const AppError& e) {
        // Errors whose text already starts with the quoted file name (the refusals made above)
        // pass through unchanged. Any other error keeps its number and gets the file name and an
        // upgrade prefix.
        if (e.Number() == DbError::NotADatabase && e.Description().startsWith(QLatin1Char('\'') + file))
            throw;
        throw AppError(e.Number(), QStringLiteral("'%1': aggiornamento del formato non riuscito: %2")
                                       .arg(file, e.Description()));
    }
}

}  // namespace dbdetail
