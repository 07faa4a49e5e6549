#pragma once
// A connection to one database file (the part of ADO's Connection that the program uses):
// set the file, open, close, execute a statement. Every connection turns foreign keys on and
// waits up to its busy timeout for a lock held by another program. Errors are AppError with the
// numbers of DbError.h.

#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

namespace dbdetail {
struct ConnectionState;
}

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The database file. Takes effect at the next Open.
    QString File() const;
    void setFile(const QString& path);
    // Write-ahead log with synchronous=NORMAL (the measurement database); set before Open.
    void setWriteAheadLog(bool on);
    // Opens the file read-only (a reader of its own beside the program's connection); set before
    // Open. A file of an older stored format is not upgraded by such a connection but refused.
    void setReadOnly(bool on);
    // How long a statement waits for a lock held by another program, in milliseconds.
    void setBusyTimeout(int milliseconds);
    int busyTimeout() const;

    // Opens the file, which must exist and be a database. Does nothing when already open.
    void Open();
    // Closes the file. Recordsets opened on it keep their rows but can no longer write.
    void Close();
    bool isOpen() const;
    // A transaction is open on the connection (whoever began it).
    bool inTransaction() const;
    // 1 open, 0 closed.
    int State() const { return isOpen() ? 1 : 0; }

    // Runs one statement (or several without parameters) with positional "?" parameters bound to
    // params; opens the connection first when it is closed. Returns the number of changed rows.
    int Execute(const QString& sql, const QVariantList& params = {});

    // Marks the transaction open on this connection as a write batch that nobody else may wait
    // behind: before any statement of another connection to the same file, and before a BEGIN on
    // this one, commitNow runs (once; the mark is then gone). Only statements on the thread that
    // set the mark trigger it. Closing the connection drops the mark.
    void setOpenBatch(std::function<void()> commitNow);
    void clearOpenBatch();

    // Runs once when the connection closes (Close, or its destruction), before it is closed: the
    // last chance for writes that wait in memory. An open connection is still usable inside.
    void setBeforeClose(std::function<void()> lastChance);
    void clearBeforeClose();

    // How many statements were prepared on this connection (a statement run again comes from the
    // connection's cache and is not prepared again).
    quint64 preparedStatements() const;

    // For the data layer's own classes.
    std::shared_ptr<dbdetail::ConnectionState> state() const { return state_; }

private:
    std::shared_ptr<dbdetail::ConnectionState> state_;
};
