/*
 * Computes one window's totals by building a throwaway SQLite database file for each call, copied
 * from the empty template and with the data file attached as Dati. compute copies the periods
 * between Da and A into PeriodoSel and builds one result table from them: Temp for a plain tag, or
 * T1 to Tn-1 for a virtual tag chained two at a time. It applies the flag rules, sums the result
 * table against PeriodoSel, then deletes the file. The only state kept between calls is the
 * counter that names the files, so each call gets a new name.
 */
#include "LiteralTotals.h"

#include <QFile>
#include <QFileInfo>
#include <QVariantList>

#include "Connection.h"
#include "Recordset.h"
#include "SqlNames.h"
#include "TimerService.h"

namespace {

// Lets the timer service run its pending events between statements, so they are not held back for
// the whole computation.
void yield() { timerService().doEvents(); }

double field(Recordset& rs, int i) { return rs.Field(i).toDouble(); }

}  // namespace

LiteralTotals::LiteralTotals(QString datiPath, QString emptyDatabase)
    : datiPath_(std::move(datiPath)), emptyDatabase_(std::move(emptyDatabase)) {
    // Temporary databases are made beside the data file, in the folder of datiPath_.
    folder_ = QFileInfo(datiPath_).absolutePath();
}

WindowResult LiteralTotals::compute(const QVector<WindowSource>& sources, bool isVirtual, const QDateTime& Da,
                                    const QDateTime& A) {
    // CreaDBTemp: a new database file, a leftover of the same name deleted first.
    const QString name = QStringLiteral("DB%1").arg(++contatoreDBTemp_);
    // The counter is incremented before use, so the first call writes DB1.mdb and the second
    // DB2.mdb.
    const QString path = folder_ + QLatin1Char('/') + name + QStringLiteral(".mdb");
    QFile::remove(path);
    // A new database holds no table of ours: a copy of an empty database file.
    QFile::copy(emptyDatabase_, path);

    // Value-initialised, so every total stays 0 when the selection is empty or no branch builds a
    // table.
    WindowResult result{};
    {
        // The connection lives in this inner block, so it is closed and destroyed before the file
        // is removed below.
        Connection db;
        db.setFile(path);
        db.Open();
        // The links into Dati.mdb: its tables are reached under their own names.
        db.Execute(QStringLiteral("ATTACH DATABASE ? AS Dati"), {datiPath_});

        yield();
        // BETWEEN includes both ends, so PeriodoSel holds the periods with Data in [Da, A]; every
        // later join goes through it, so only those instants reach the sums.
        db.Execute(QStringLiteral("CREATE TABLE PeriodoSel AS SELECT PeriodoTot.* FROM PeriodoTot "
                                  "WHERE (PeriodoTot.Data BETWEEN ? AND ?)"),
                   {Da, A});
        yield();

        Recordset count;
        count.setSource(db, SourceKind::Sql, QStringLiteral("SELECT count(*) FROM PeriodoSel"),
                        LockType::ReadOnly);
        count.Open();
        // An empty selection skips both branches, which leaves last empty and the result all zero.
        const bool empty = count.Field(0).toInt() == 0;
        count.Close();

        QString last;
        // A virtual window with no sources builds nothing and returns zeros.
        if (!empty && isVirtual && !sources.isEmpty()) {
            const int n = sources.size();
            // N is 1-based: N(1) is the quoted table name of sources[0].
            auto N = [&](int k) { return quotedTableName(sources[k - 1].table); };
            if (n == 1) {
                yield();
                // With one source, T1 holds its rows at the selected instants, with Valore scaled
                // by the coefficient and the flags copied; no flag rule is applied in this case.
                db.Execute(
                    QStringLiteral(
                        "CREATE TABLE T1 AS SELECT PeriodoSel.Data AS Data, (? * %1.Valore) AS Valore, "
                        "%1.FL, %1.FRInf, %1.FRSup FROM %1 INNER JOIN PeriodoSel ON %1.Data = "
                        "PeriodoSel.Data")
                        .arg(N(1)),
                    {sources[0].coefficient});
                yield();
                last = QStringLiteral("T1");
            } else {
                // Writes target as ca*a.Valore + cb*b.Valore over the instants present in both
                // tables and in PeriodoSel. Each flag is set when either side has it, and the
                // leading minus turns the OR's 1 into -1, the stored form of true.
                auto dueTag = [&](const QString& a, const QString& b, const QString& target, double ca,
                                  double cb) {
                    yield();
                    db.Execute(
                        QStringLiteral("CREATE TABLE %3 AS SELECT PeriodoSel.Data AS Data, (? * %1.Valore) + "
                                       "(? * %2.Valore) AS Valore, -(%1.FL OR %2.FL) AS FL, "
                                       "-(%1.FRInf OR %2.FRInf) AS FRInf, -(%1.FRSup OR %2.FRSup) AS FRSup "
                                       "FROM %1 INNER JOIN (%2 INNER JOIN PeriodoSel ON %2.Data = "
                                       "PeriodoSel.Data) ON %1.Data = PeriodoSel.Data")
                            .arg(a, b, target),
                        {ca, cb});
                    yield();
                };
                dueTag(N(1), N(2), QStringLiteral("T1"), sources[0].coefficient, sources[1].coefficient);
                // Folds each further source into the running table, with weight 1.0 for the
                // previous result. Example with n = 4: P1 and P2 make T1, P3 with T1 makes T2, P4
                // with T2 makes T3, and last is T3.
                for (int k = 3; k <= n; ++k)
                    dueTag(N(k), QStringLiteral("T%1").arg(k - 2), QStringLiteral("T%1").arg(k - 1),
                           sources[k - 1].coefficient, 1.0);
                last = QStringLiteral("T%1").arg(n - 1);
                yield();
                // A period flagged FL contributes no value and no limit time.
                db.Execute(
                    QStringLiteral("UPDATE %1 SET Valore = 0.0, FRInf = 0, FRSup = 0 WHERE FL=-1").arg(last));
                yield();
                // An upper-limit flag clears the lower one, so a period counts for at most one of
                // the two.
                db.Execute(QStringLiteral("UPDATE %1 SET FRInf = 0 WHERE FRSup=-1").arg(last));
                yield();
            }
        } else if (!empty && !isVirtual) {
            // A plain tag's rows at the selected instants are copied unchanged; only sources[0] is
            // read, and its coefficient is not applied.
            const QString N = quotedTableName(sources[0].table);
            db.Execute(QStringLiteral("CREATE TABLE Temp AS SELECT %1.* FROM PeriodoSel INNER JOIN %1 ON "
                                      "PeriodoSel.Data = %1.Data")
                           .arg(N));
            last = QStringLiteral("Temp");
        }

        if (!last.isEmpty()) {
            yield();
            Recordset sums;
            // Each total is weighted by the period length TTot. Example: two 30 s periods with
            // values 10 and 12 give Totale 660 and TempoTotale 60.
            sums.setSource(db, SourceKind::Sql,
                           QStringLiteral("SELECT Sum(TTot*Valore) AS Totale, "
                                          "Sum(CASE WHEN FL THEN TTot ELSE 0 END) AS TempoFL, "
                                          "Sum(CASE WHEN FRInf THEN TTot ELSE 0 END) AS TempoFRInf, "
                                          "Sum(CASE WHEN FRSup THEN TTot ELSE 0 END) AS TempoFRSup, "
                                          "Sum(PeriodoSel.TTot) AS TempoTotale "
                                          "FROM %1 INNER JOIN PeriodoSel ON %1.Data = PeriodoSel.Data")
                               .arg(last),
                           LockType::ReadOnly);
            sums.Open();
            yield();
            // In SQL, Sum over no rows is NULL, so a null Totale means no joined rows and the
            // result stays zero. The columns are read in the order of TotaliFinestra's indices.
            if (!sums.Field(0).isNull())
                for (int i = 0; i < TotaliFinestra::Count; ++i) result[i] = field(sums, i);
            sums.Close();
        }
        db.Close();
    }
    // EliminaDBTemp
    QFile::remove(path);
    // The WAL and shared-memory companions are removed too, if the connection left them beside the
    // database.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    return result;
}
