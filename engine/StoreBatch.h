#pragma once
// Groups the writes of one burst of ticks into one transaction per database. At a period boundary
// every tag appends its row and adds to its running totals within the same instant; written one by
// one that is thousands of commits, together it is two. The transaction is opened by the first
// write of the burst on the shared connection (dbDati or DE's Configurazione) and committed by a
// one-shot timer as soon as the event loop is free again, or earlier by commit().
//
// Writes of other users on the same connection in between simply join the transaction. Anything
// that would wait on it or collide with it (a statement on another connection to the same file, a
// BEGIN on the same connection) commits the burst first, through the data layer. A failed
// statement fails alone; a failed commit rolls back the burst's writes and reports it.

#include <QObject>
#include <QString>

class Connection;
class objTimer;

class StoreBatch : public QObject {
    Q_OBJECT
public:
    explicit StoreBatch(QObject* parent = nullptr);
    ~StoreBatch() override;

    // The connection to write to, with the burst's transaction open on it. When the connection
    // already has a transaction of someone else's, the writes join that one. Once a write of the
    // burst found the database locked by another program, the rest of the burst fails at once
    // (DbError::Locked) instead of each write waiting out the busy timeout on the user's thread.
    Connection& dati();
    Connection& configurazione();

    // Callers report a failed write here, so that a lock ends the burst's writes to that database.
    void writeFailed(const Connection& c, const class AppError& e);
    bool datiLocked() const { return datiLocked_; }
    bool configurazioneLocked() const { return configLocked_; }

    // Commits whatever is open now. Called before raising events that may write themselves and
    // before work that needs a transaction of its own.
    void commit();

private:
    // The loop is free again: the burst is over.
    void endBurst();
    void begin(Connection& c, bool& open);
    void finish(Connection& c, bool& open, bool& reported, const QString& procedure);

    objTimer* timer_;
    bool datiOpen_ = false;
    bool configOpen_ = false;
    bool datiLocked_ = false;
    bool configLocked_ = false;
};
