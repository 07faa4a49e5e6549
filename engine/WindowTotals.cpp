#include "WindowTotals.h"

#include <QVariantList>

#include <cmath>

#include "AppError.h"
#include "Database.h"
#include "Recordset.h"
#include "RowCursor.h"
#include "SqlNames.h"

namespace {

// The index of a table on Data. The name holds a blank and parentheses, which a tag name cannot,
// so it never meets a measurement table of another tag.
QString dataIndexName(const QString& table) { return QLatin1Char('"') + table + QStringLiteral(" (Data)\""); }

QString alias(int k) { return QStringLiteral("t%1").arg(k + 1); }

// The rows of one source table in a window, in time order. A Null Valore is NaN (SQLite stores a
// NaN as Null, so no stored value is NaN); the flags are bits, set when the column is not 0.
struct SourceRows {
    std::vector<qint64> data;
    std::vector<double> valore;
    std::vector<unsigned char> flags;
};
constexpr unsigned char kFL = 1, kFRInf = 2, kFRSup = 4;

SourceRows readSourceRows(Database& db, const QString& table, const QDateTime& Da, const QDateTime& A) {
    SourceRows rows;
    RowCursor c(db.connection(),
                QStringLiteral("SELECT Data, Valore, FL, FRInf, FRSup FROM ") + quotedTableName(table) +
                    QStringLiteral(" WHERE Data BETWEEN ?1 AND ?2 ORDER BY Data"),
                {Da, A});
    while (c.next()) {
        if (c.isNull(0)) continue;
        rows.data.push_back(c.instant(0));
        rows.valore.push_back(c.isNull(1) ? std::nan("") : c.real(1));
        rows.flags.push_back((c.integer(2) != 0 ? kFL : 0) | (c.integer(3) != 0 ? kFRInf : 0) |
                             (c.integer(4) != 0 ? kFRSup : 0));
    }
    return rows;
}

// One pass over the periods; each source's position only moves forward.
WindowResult merge(const PeriodRows& periods, const std::vector<SourceRows>& sources,
                   const QVector<WindowSource>& definition, WindowCombination combination) {
    const size_t n = sources.size();
    std::vector<size_t> pos(n, 0);
    double totale = 0;
    bool anyTotale = false;
    qint64 tempoFL = 0, tempoFRInf = 0, tempoFRSup = 0, tempoTotale = 0;
    const bool plain = combination == WindowCombination::Plain;

    for (size_t i = 0; i < periods.data.size(); ++i) {
        const qint64 key = periods.data[i];
        bool all = true;
        for (size_t k = 0; k < n && all; ++k) {
            const std::vector<qint64>& d = sources[k].data;
            size_t& p = pos[k];
            while (p < d.size() && d[p] < key) ++p;
            all = p < d.size() && d[p] == key;
        }
        if (!all) continue;

        double valore;
        unsigned char flags;
        if (plain) {
            valore = sources[0].valore[pos[0]];
            flags = sources[0].flags[pos[0]];
        } else {
            // The order of the virtual tag's chain: c1*V1 + c2*V2, then ck*Vk + what came before.
            valore = definition[0].coefficient * sources[0].valore[pos[0]];
            flags = sources[0].flags[pos[0]];
            for (size_t k = 1; k < n; ++k) {
                const double term = definition[int(k)].coefficient * sources[k].valore[pos[k]];
                valore = k == 1 ? valore + term : term + valore;
                flags |= sources[k].flags[pos[k]];
            }
            if (n >= 2) {
                if (flags & kFL) {
                    valore = 0.0;
                    flags = kFL;
                } else if (flags & kFRSup) {
                    flags &= ~kFRInf;
                }
            }
        }
        for (size_t k = 0; k < n; ++k) ++pos[k];  // rows of one instant pair up in order

        const qint64 tt = periods.ttot[i];
        if (tt == PeriodRows::kNullTTot) continue;  // a Null TTot adds to no sum
        if (!std::isnan(valore)) {
            totale += double(tt) * valore;
            anyTotale = true;
        }
        if (flags & kFL) tempoFL += tt;
        if (flags & kFRInf) tempoFRInf += tt;
        if (flags & kFRSup) tempoFRSup += tt;
        tempoTotale += tt;
    }
    WindowResult result{};
    if (!anyTotale) return result;  // no period matched (the sum of nothing is Null)
    result[TotaliFinestra::Totale] = totale;
    result[TotaliFinestra::TempoFL] = double(tempoFL);
    result[TotaliFinestra::TempoFRInf] = double(tempoFRInf);
    result[TotaliFinestra::TempoFRSup] = double(tempoFRSup);
    result[TotaliFinestra::TempoTotale] = double(tempoTotale);
    return result;
}

QString orOf(const QVector<WindowSource>& sources, const char* column) {
    QStringList terms;
    for (int k = 0; k < sources.size(); ++k) terms << alias(k) + QLatin1Char('.') + QLatin1String(column);
    return QLatin1Char('(') + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

}  // namespace

QString windowTotalsSql(const QVector<WindowSource>& sources, WindowCombination combination) {
    if (sources.isEmpty())
        throw AppError(AppError::InvalidProcedureCall,
                       QStringLiteral("Nessuna tabella per il calcolo dei totali."));
    if (combination == WindowCombination::Plain && sources.size() != 1)
        throw AppError(AppError::InvalidProcedureCall,
                       QStringLiteral("Un tag non virtuale ha una sola tabella."));

    // Rows of the window: one per PeriodoTot row and matching row of every source table.
    QString from = QStringLiteral("\"PeriodoTot\" AS p");
    for (int k = 0; k < sources.size(); ++k)
        from += QStringLiteral(" JOIN ") + quotedTableName(sources[k].table) + QStringLiteral(" AS ") +
                alias(k) + QStringLiteral(" ON ") + alias(k) + QStringLiteral(".Data = p.Data");

    QString valore, fl, frInf, frSup;
    if (combination == WindowCombination::Plain) {
        valore = QStringLiteral("t1.Valore");
        fl = QStringLiteral("t1.FL");
        frInf = QStringLiteral("t1.FRInf");
        frSup = QStringLiteral("t1.FRSup");
    } else {
        // Coefficient k is parameter ?(k+3). The sum is built in the order of the chain of the
        // virtual tag: c1*V1 + c2*V2, then ck*Vk + (what came before).
        auto weighted = [&](int k) { return QStringLiteral("(?%1 * %2.Valore)").arg(k + 3).arg(alias(k)); };
        valore = weighted(0);
        if (sources.size() >= 2)
            valore = QLatin1Char('(') + valore + QStringLiteral(" + ") + weighted(1) + QLatin1Char(')');
        for (int k = 2; k < sources.size(); ++k)
            valore = QLatin1Char('(') + weighted(k) + QStringLiteral(" + ") + valore + QLatin1Char(')');
        fl = orOf(sources, "FL");
        frInf = orOf(sources, "FRInf");
        frSup = orOf(sources, "FRSup");
        if (sources.size() >= 2) {
            // Out of line: value 0 and no range flags; above range: not below range.
            valore = QStringLiteral("CASE WHEN %1 THEN 0.0 ELSE %2 END").arg(fl, valore);
            frInf = QStringLiteral("CASE WHEN %1 THEN 0 WHEN %2 THEN 0 ELSE %3 END").arg(fl, frSup, frInf);
            frSup = QStringLiteral("CASE WHEN %1 THEN 0 ELSE %2 END").arg(fl, frSup);
        }
    }

    return QStringLiteral(
               "SELECT Sum(TTot * Valore) AS Totale, "
               "Sum(CASE WHEN FL THEN TTot ELSE 0 END) AS TempoFL, "
               "Sum(CASE WHEN FRInf THEN TTot ELSE 0 END) AS TempoFRInf, "
               "Sum(CASE WHEN FRSup THEN TTot ELSE 0 END) AS TempoFRSup, "
               "Sum(TTot) AS TempoTotale "
               "FROM (SELECT p.TTot AS TTot, %1 AS Valore, %2 AS FL, %3 AS FRInf, %4 AS FRSup "
               "FROM %5 WHERE p.Data BETWEEN ?1 AND ?2)")
        .arg(valore, fl, frInf, frSup, from);
}

WindowResult windowTotalsByStatement(Database& db, const QVector<WindowSource>& sources,
                                     WindowCombination combination, const QDateTime& Da, const QDateTime& A) {
    WindowResult result{};
    if (sources.isEmpty()) return result;

    const QString sql = windowTotalsSql(sources, combination);

    QVariantList parameters{Da, A};
    if (combination == WindowCombination::Weighted)
        for (const WindowSource& s : sources) parameters << s.coefficient;
    Recordset rs;
    rs.setSource(db.connection(), SourceKind::Sql, sql, LockType::ReadOnly);
    rs.setParameters(parameters);
    rs.Open();
    // Sum of no rows is Null: no period matched.
    if (rs.Eof() || rs.Field(TotaliFinestra::Totale).isNull()) return result;
    for (int i = 0; i < TotaliFinestra::Count; ++i) result[i] = rs.Field(i).toDouble();
    return result;
}

PeriodRows readPeriodRows(Database& db, const QDateTime& Da, const QDateTime& A) {
    PeriodRows rows;
    rows.Da = Da;
    rows.A = A;
    RowCursor c(db.connection(),
                QStringLiteral("SELECT Data, TTot FROM \"PeriodoTot\" WHERE Data BETWEEN ?1 AND ?2 ORDER BY Data"),
                {Da, A});
    while (c.next()) {
        if (c.isNull(0)) continue;
        rows.data.push_back(c.instant(0));
        rows.ttot.push_back(c.isNull(1) ? PeriodRows::kNullTTot : c.integer(1));
    }
    return rows;
}

WindowResult windowTotals(Database& db, const PeriodRows& periods, const QVector<WindowSource>& sources,
                          WindowCombination combination) {
    if (sources.isEmpty()) return WindowResult{};
    windowTotalsSql(sources, combination);  // the same checks of the sources and their names
    if (periods.data.empty()) return WindowResult{};
    std::vector<SourceRows> rows;
    rows.reserve(size_t(sources.size()));
    for (const WindowSource& s : sources) rows.push_back(readSourceRows(db, s.table, periods.Da, periods.A));
    return merge(periods, rows, sources, combination);
}

WindowResult windowTotals(Database& db, const QVector<WindowSource>& sources, WindowCombination combination,
                          const QDateTime& Da, const QDateTime& A) {
    if (sources.isEmpty()) return WindowResult{};
    return windowTotals(db, readPeriodRows(db, Da, A), sources, combination);
}

void ensureDataIndex(Database& db, const QString& table) {
    if (!isSafeTableName(table)) return;  // the statement that reads the table reports the name
    const bool periodi = table.compare(QLatin1String("PeriodoTot"), Qt::CaseInsensitive) == 0;
    const QString columns =
        periodi ? QStringLiteral("Data, TTot") : QStringLiteral("Data, Valore, FL, FRInf, FRSup");
    try {
        db.Execute(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + dataIndexName(table) +
                   QStringLiteral(" ON ") + quotedTableName(table) + QStringLiteral(" (") + columns +
                   QLatin1Char(')'));
    } catch (const AppError&) {
    }
}
