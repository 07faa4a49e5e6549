#pragma once
// The direct handle on the measurement database (dbDati): tables opened by name for appending,
// statements, and the table list. Opened in write-ahead-log mode with synchronous=NORMAL.

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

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
    bool TableExists(const QString& table);
    QStringList TableNames();

    Connection& connection() { return connection_; }

private:
    Connection connection_;
};
