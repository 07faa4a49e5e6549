#include "WindowTotals.h"

#include <QVariantList>

#include "AppError.h"
#include "Database.h"
#include "Recordset.h"
#include "SqlNames.h"

namespace {

// The index of a table on Data. The name holds a blank and parentheses, which a tag name cannot,
// so it never meets a measurement table of another tag.
QString dataIndexName(const QString& table) { return QLatin1Char('"') + table + QStringLiteral(" (Data)\""); }

QString alias(int k) { return QStringLiteral("t%1").arg(k + 1); }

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

WindowResult windowTotals(Database& db, const QVector<WindowSource>& sources, WindowCombination combination,
                          const QDateTime& Da, const QDateTime& A) {
    WindowResult result{};
    if (sources.isEmpty()) return result;

    const QString sql = windowTotalsSql(sources, combination);
    ensureDataIndex(db, QStringLiteral("PeriodoTot"));
    for (const WindowSource& s : sources) ensureDataIndex(db, s.table);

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
