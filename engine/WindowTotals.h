#pragma once
// The database side of the totals over a time window: one SELECT that joins the measurement
// table(s) with PeriodoTot on identical Data inside the window and sums, every period weighted by
// its TTot. Only periods with a PeriodoTot row and a row of every source table are counted.
// The window is Da <= Data <= A, both ends included, in whole seconds.

#include <QDateTime>
#include <QString>
#include <QVector>
#include <array>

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

// The statement for the sources; parameters ?1 and ?2 are the ends of the window. Table names are
// checked (letters, digits, "_") and quoted; a bad name throws AppError. Coefficients are bound as
// parameters ?3, ?4, ... in the order of the sources.
QString windowTotalsSql(const QVector<WindowSource>& sources, WindowCombination combination);

// Runs the computation on db without yielding. No sources gives five zeros. Errors reach the caller.
WindowResult windowTotals(Database& db, const QVector<WindowSource>& sources, WindowCombination combination,
                          const QDateTime& Da, const QDateTime& A);

// Gives the table an index on Data (covering the columns the totals read) when it has none.
// PeriodoTot gets (Data, TTot), a measurement table (Data, Valore, FL, FRInf, FRSup). Rows are
// not touched. A failure (a read-only file, a missing table) is ignored: the sums work without it.
void ensureDataIndex(Database& db, const QString& table);
