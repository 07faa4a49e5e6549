#pragma once
// The database side of the totals over a time window: the measurement table(s) and PeriodoTot
// matched on identical Data inside the window and summed, every period weighted by its TTot. Only
// periods with a PeriodoTot row and a row of every source table are counted. The window is
// Da <= Data <= A, both ends included, in whole seconds.
//
// Both kinds of table are appended in time order and indexed on Data, so a window is a few
// ordered ranges: they are read in one pass each and merged, rather than joined row by row.
// A stored Data is one instant, so the hour the clocks go back is counted once. Should one
// instant appear twice in a table, its rows are paired in order, never multiplied.

#include <QDateTime>
#include <QString>
#include <QVector>
#include <array>
#include <limits>
#include <vector>

class Database;

// Positions of the five values of a window.
namespace TotaliFinestra {
inline constexpr int Totale = 0;       // sum of TTot x Valore (value x seconds)
inline constexpr int TempoFL = 1;      // seconds of periods out of line
inline constexpr int TempoFRInf = 2;   // seconds of periods below range
inline constexpr int TempoFRSup = 3;   // seconds of periods above range
inline constexpr int TempoTotale = 4;  // seconds of the periods counted
inline constexpr int Count = 5;
}  // namespace TotaliFinestra

using WindowResult = std::array<double, TotaliFinestra::Count>;

// One measurement table in a window computation and its coefficient.
struct WindowSource {
    QString table;
    double coefficient = 1.0;
};

// How the sources combine.
enum class WindowCombination {
    Plain,     // one table, values as stored (a tag of its own)
    Weighted,  // virtual tag: sum of coefficient x Valore, flags ORed; with two or more sources an
               // out-of-line period counts 0 with no range flags and above range clears below range
};

// The PeriodoTot rows of a window in time order: read once, they serve the windows of any number
// of tags over the same Da..A.
struct PeriodRows {
    QDateTime Da, A;
    std::vector<qint64> data;  // stored instants
    std::vector<qint64> ttot;  // kNullTTot for a Null TTot
    static constexpr qint64 kNullTTot = std::numeric_limits<qint64>::min();
};
PeriodRows readPeriodRows(Database& db, const QDateTime& Da, const QDateTime& A);

// Runs the computation on db without yielding: reads the ranges and merges them. No sources gives
// five zeros. Errors (a missing table among them) reach the caller. db may be a read-only
// connection of another thread; the indexes (ensureDataIndex) are made beforehand by the writer.
WindowResult windowTotals(Database& db, const QVector<WindowSource>& sources, WindowCombination combination,
                          const QDateTime& Da, const QDateTime& A);
// The same with the window's PeriodoTot rows already read.
WindowResult windowTotals(Database& db, const PeriodRows& periods, const QVector<WindowSource>& sources,
                          WindowCombination combination);

// The same sums as one SQL statement (the tables joined on equal Data): the form the merge is
// checked against. Parameters ?1 and ?2 are the ends of the window; coefficients are bound as
// ?3, ?4, ... in the order of the sources. Table names are checked and quoted.
QString windowTotalsSql(const QVector<WindowSource>& sources, WindowCombination combination);
WindowResult windowTotalsByStatement(Database& db, const QVector<WindowSource>& sources,
                                     WindowCombination combination, const QDateTime& Da, const QDateTime& A);

// Gives the table an index on Data (covering the columns the totals read) when it has none.
// PeriodoTot gets (Data, TTot), a measurement table (Data, Valore, FL, FRInf, FRSup). Rows are
// not touched. A failure (a read-only file, a missing table) is ignored: the sums work without it.
void ensureDataIndex(Database& db, const QString& table);
