#pragma once
// The direct handle on the measurement database (dbDati): tables opened by name for appending,
// statements, and the table list. Opened in write-ahead-log mode with synchronous=NORMAL.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

#include "Connection.h"
#include "Recordset.h"

class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens an existing database file (shared, read-write).
    void Open(const QString& file);
    // Opens an existing database file for reading only: a connection of its own, for reads on
    // another thread while the program writes through its own (write-ahead log). One thread at a
    // time may use it.
    void OpenReadOnly(const QString& file);
    void Close();
    bool isOpen() const { return connection_.isOpen(); }
    QString Name() const { return connection_.File(); }

    // Opens a table for appending rows (no rows are read). A table that does not exist fails with
    // DbError::ObjectNotFound; a name that is not a plain table name with DbError::InvalidName.
    std::unique_ptr<Recordset> OpenTable(const QString& table);
    // A read-only snapshot of every row of a table (name checked as in OpenTable).
    std::unique_ptr<Recordset> OpenSnapshot(const QString& table);
    // A read-only snapshot of the rows of an SQL query with positional "?" parameters.
    std::unique_ptr<Recordset> OpenQuery(const QString& sql, const QVariantList& parameters = {});
    // Runs a statement; returns the number of changed rows.
    int Execute(const QString& sql, const QVariantList& parameters = {});
    // Whether a table of that name exists (names match without regard to case). The list of tables
    // is read once and used for as long as the file's schema is the one it was read from; tables
    // made by CreateTable join it without a new reading.
    bool TableExists(const QString& table);
    QStringList TableNames();
    // Creates a table: "CREATE TABLE" with the name (a plain table name, as in OpenTable) and the
    // column definitions.
    void CreateTable(const QString& table, const QString& columns);

    Connection& connection() { return connection_; }

private:
    qint64 schemaVersion();
    // The statement cache holds a statement for every table (a measurement table's INSERT runs at
    // every period) beside the usual ones, so that it never lets them go in turn; and the page
    // cache grows with the tables: a period's rows touch a page of every table, and a cache much
    // smaller than that spills pages to the log in the middle of the transaction and reads them
    // back at the next period.
    void keepStatementsOfEveryTable();

    Connection connection_;
    // The tables, lower case, as of schema version tablesVersion_; empty until first asked.
    std::optional<QSet<QString>> tables_;
    qint64 tablesVersion_ = -1;
    qint64 cacheKiB_ = 0;  // the page cache set for the tables, in KiB (0: SQLite's own)
};
