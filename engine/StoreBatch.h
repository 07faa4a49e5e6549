#pragma once
// The writes of the ticks: the rows of the measurement tables and of PeriodoTot (Dati.mdb) and the
// running totals (Configurazione.mdb).
//
// Writes of one burst of ticks share one transaction per database. At a period boundary every tag
// appends its row and adds to its running totals within the same instant; written one by one that
// is thousands of commits, together it is two. The transaction is opened by the first write of the
// burst on the shared connection (dbDati or DE's Configurazione) and committed by a one-shot timer
// as soon as the event loop is free again, or earlier by commit(). Writes of other users on the same
// connection in between simply join the transaction. Anything that would wait on it or collide
// with it (a statement on another connection to the same file, a BEGIN on the same connection)
// commits the burst first, through the data layer.
//
// A database that refuses writes (locked by another program, a full or read-only disk, a disk
// error) loses no period: the refused writes, and every later write to that database, wait in
// memory in their order and are written as soon as it accepts them again, each as it would have
// been on time (the running totals roll the day and the month over at the write's own time). The
// refusal is reported once per outage.
//
// The wait is bounded, both databases together, and counted in whole periods: past the bound the
// oldest period of which nothing is stored yet is dropped from both, so that what is stored is what
// would be stored had that period never been sampled (every tag's row and PeriodoTot's, and every
// tag's share of the running totals, a virtual tag's included, or none of them). For that, while one
// database holds writes back the other holds its later ones too, even though it accepts them: a
// period is then written to neither until both can take it. Written back, each database goes no
// further than the other (a slice of writes ahead while the other accepts, at most the other's
// oldest period while it refuses), so that what one has stored of the periods the other still holds
// stays within a slice. Periods partly stored are never dropped; there are few of them (the one
// under way when a refusal begins, and what one database wrote ahead of the other). A drop moves
// the writes it drops and those few, not what waits behind them. When the outage ends one message
// gives how many periods were dropped and their range, naming the databases that had refused. When
// the database closes while writes wait (the configuration closing, the program ending), they are
// tried once more and what could not be written is reported.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "AppError.h"
#include "PeriodWrite.h"

class Connection;
class objTimer;

class StoreBatch : public QObject {
    Q_OBJECT
public:
    explicit StoreBatch(QObject* parent = nullptr);
    ~StoreBatch() override;

    // Writes w now, in the burst's transaction, or keeps it in memory behind the writes of its
    // database that wait. A refusal of the whole file is handled here (the write waits). Any other
    // failure belongs to this write alone: it is returned for the caller to report, and the write
    // is dropped.
    std::optional<AppError> write(const PeriodWrite& w);

    // Commits whatever is open now and tries the waiting writes (at most one failed try per retry
    // interval). Called before raising events that may write themselves and before work that
    // needs the stored periods or a transaction of its own.
    void commit();

    // A tag removed from the configuration: its running-totals writes that wait are dropped (its
    // rows still go to its table, if the table is kept).
    void forget(qint32 idTag);

    // Writes waiting in memory for Dati.mdb and for Configurazione.mdb.
    qsizetype waitingDati() const { return dati_.waiting.size(); }
    qsizetype waitingConfigurazione() const { return config_.waiting.size(); }
    // The most writes kept in memory, both databases together; past it the oldest periods go. The
    // default holds 30 minutes of 10-second periods of 2,000 tags with both databases refusing
    // (about 80 MB at most).
    qsizetype waitingLimit() const { return limit_; }
    void setWaitingLimit(qsizetype writes) { limit_ = writes; }

    // How long a write of the ticks waits for a lock held by another program before it is kept in
    // memory instead: short, so that a sampling tick is never held up by a busy database.
    static constexpr int TickBusyTimeoutMs = 100;
    // How often writes that wait are tried again.
    static constexpr int RetryIntervalMs = 2000;
    // A long wait is written in slices, the loop free in between: each slice takes the oldest
    // writes, at most this many, and writes them for about SliceBudgetMs, table by table.
    static constexpr qsizetype WritesPerSlice = 50000;
    static constexpr int SliceBudgetMs = 200;

private:
    struct Store {
        bool dati = false;
        // The burst's transaction is open on the connection; `done` was written in it, up to the
        // period `doneUpTo`, stored unless its COMMIT is refused.
        bool open = false;
        std::vector<PeriodWrite> done;
        QDateTime doneUpTo;
        std::deque<PeriodWrite> waiting;
        // The connection that gives the waiting writes a last chance when it closes.
        Connection* hooked = nullptr;
        // The last try of the database was refused (cleared once it takes writes again).
        bool refusing = false;
        // This outage: its last refusal, the file, whether it had refused when periods were dropped
        // (the message names it).
        std::optional<AppError> refusal;
        QString file;
        bool named = false;
    };

    Store& storeOf(const PeriodWrite& w) { return w.inDati() ? dati_ : config_; }
    Store& otherOf(const Store& s) { return s.dati ? config_ : dati_; }
    const Store& otherOf(const Store& s) const { return s.dati ? config_ : dati_; }
    // The shared connection of the store; throws AppError 91 when no configuration is open.
    Connection& connectionOf(const Store& s);
    void begin(Store& s, Connection& c);
    void finish(Store& s, Connection& c);
    void keep(Store& s, const PeriodWrite& w);
    // Counts n more (or fewer) writes of w's period waiting in s.
    void countWaiting(const Store& s, const PeriodWrite& w, qsizetype n);
    // Drops the oldest periods of which nothing is stored while the writes waiting pass the bound.
    void trim();
    // Removes the n writes of period p that wait in s.
    void dropWaiting(Store& s, const QDateTime& p, qsizetype n);
    // How many of the oldest writes of s may be written now (at most a slice): all of them while the
    // other database holds nothing; else those of the periods up to the end of the other's next
    // slice while it accepts, those before its oldest period while it refuses (that period too when
    // s goes first and has nothing older, or neither would ever be tried).
    qsizetype writable(const Store& s, bool first) const;
    // Whether a's waiting writes are tried before b's: the older first; on a tie the one refusing,
    // as trying it tells whether it is back.
    static bool goesFirst(const Store& a, const Store& b);
    // upTo becomes p when p is later.
    static void extendTo(QDateTime& upTo, const QDateTime& p) {
        if (p.isValid() && (!upTo.isValid() || upTo < p)) upTo = p;
    }
    // The newest period of which a write is stored or written in a burst's transaction still open:
    // nothing of a later period is stored.
    QDateTime writtenUpTo() const;
    void hook(Store& s, Connection& c);
    // Writes wait for c: it gives them their last chance, and anyone else's use of the file first
    // lets them go.
    void waitOn(Store& s, Connection& c);
    // s refused a write: its last refusal, and the file the messages name.
    void noteRefusal(Store& s, const Connection& c, const AppError& e);
    void refused(Store& s, Connection& c, const AppError& e);
    // Writes a slice of the waiting writes of s for about budgetMs (all of the slice when negative);
    // true when the database accepted them (or none could be written yet). first: s is tried first
    // in this turn.
    bool writeWaiting(Store& s, Connection& c, int budgetMs, int busyTimeoutMs, bool first);
    void tryWaiting();
    void retry();
    void lastChance(Store& s, Connection& c);
    void outageOver();
    // The loop is free again: the burst is over.
    void endBurst();

    objTimer* timer_;
    objTimer* retry_;
    Store dati_;
    Store config_;
    UltimoAggScritto ultimoAgg_;
    qsizetype limit_ = 800000;
    // The writes that wait, by period: [0] in Dati.mdb, [1] in Configurazione.mdb.
    std::map<QDateTime, std::array<qsizetype, 2>> waitingPeriods_;
    // The newest period of which a write was stored (committed, or written in someone else's
    // transaction).
    QDateTime storedUpTo_;
    // Periods dropped: a write of theirs that comes later (a virtual tag totals its period 5 s after
    // it, maybe once the outage is over or another has begun) is dropped too. Kept until a write two
    // periods later.
    std::set<QDateTime> droppedWhole_;
    // The periods dropped past the bound in this outage.
    qint64 droppedPeriods_ = 0;
    QDateTime droppedFrom_, droppedTo_;
    bool outage_ = false;       // a database refused writes and not everything is written yet
    bool reported_ = false;     // this outage's message is out
    bool failedTry_ = false;    // a try failed since the last retry tick
    bool writing_ = false;      // inside a write of the waiting ones
    bool closing_ = false;      // inside the last chance of a closing connection
};
