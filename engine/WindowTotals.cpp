#include "WindowTotals.h"

#include <QVariantList>

#include <cmath>
#include <memory>
#include <optional>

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

constexpr unsigned char kFL = 1, kFRInf = 2, kFRSup = 4;

// The rows of one source table in a window, read in time order as the merge moves on. A Null Valore
// is NaN (SQLite stores a NaN as Null, so no stored value is NaN); the flags are bits, set when the
// column is not 0. Each position gets a statement of its own, so a table that serves two parameters
// of a virtual tag is read by two cursors at once.
class SourceCursor {
public:
    SourceCursor(Database& db, const QString& table, int position, const QDateTime& Da, const QDateTime& A)
        : c_(db.connection(),
             QStringLiteral("SELECT Data, Valore, FL, FRInf, FRSup FROM ") + quotedTableName(table) +
                 QStringLiteral(" AS ") + alias(position) +
                 QStringLiteral(" WHERE Data BETWEEN ?1 AND ?2 ORDER BY Data"),
             {Da, A}) {
        advance();
    }
    // Moves to the first row at or after key; true when that row is at key.
    bool at(qint64 key) {
        while (has && data < key) advance();
        return has && data == key;
    }
    void advance() {
        has = false;
        while (c_.next()) {
            if (c_.isNull(0)) continue;
            data = c_.instant(0);
            valore = c_.isNull(1) ? std::nan("") : c_.real(1);
            flags = (c_.integer(2) != 0 ? kFL : 0) | (c_.integer(3) != 0 ? kFRInf : 0) |
                    (c_.integer(4) != 0 ? kFRSup : 0);
            has = true;
            return;
        }
    }

    bool has = false;
    qint64 data = 0;
    double valore = 0;
    unsigned char flags = 0;

private:
    RowCursor c_;
};

// The PeriodoTot rows of a window: those read beforehand, or a cursor over the table.
class PeriodCursor {
public:
    explicit PeriodCursor(const PeriodRows& rows) : rows_(&rows) {}
    PeriodCursor(Database& db, const QDateTime& Da, const QDateTime& A)
        : c_(std::in_place, db.connection(),
             QStringLiteral("SELECT Data, TTot FROM \"PeriodoTot\" WHERE Data BETWEEN ?1 AND ?2 ORDER BY Data"),
             QVariantList{Da, A}) {}
    // Whether the window has a period at all (reads ahead by one row).
    bool any() {
        if (rows_) return !rows_->data.empty();
        if (!ahead_) ahead_ = read(aheadData_, aheadTtot_) ? 1 : -1;
        return ahead_ > 0;
    }
    bool next(qint64& data, qint64& ttot) {
        if (ahead_ < 0) return false;
        if (ahead_ > 0) {
            ahead_ = 0;
            data = aheadData_;
            ttot = aheadTtot_;
            return true;
        }
        if (read(data, ttot)) return true;
        ahead_ = -1;
        return false;
    }

private:
    bool read(qint64& data, qint64& ttot) {
        if (rows_) {
            if (i_ >= rows_->data.size()) return false;
            data = rows_->data[i_];
            ttot = rows_->ttot[i_];
            ++i_;
            return true;
        }
        while (c_->next()) {
            if (c_->isNull(0)) continue;
            data = c_->instant(0);
            ttot = c_->isNull(1) ? PeriodRows::kNullTTot : c_->integer(1);
            return true;
        }
        return false;
    }

    const PeriodRows* rows_ = nullptr;
    size_t i_ = 0;
    int ahead_ = 0;  // 1: a row read ahead, -1: the end reached
    qint64 aheadData_ = 0, aheadTtot_ = 0;
    std::optional<RowCursor> c_;
};

// One pass over the periods; each source only moves forward.
WindowResult merge(PeriodCursor& periods, std::vector<std::unique_ptr<SourceCursor>>& sources,
                   const QVector<WindowSource>& definition, WindowCombination combination) {
    const size_t n = sources.size();
    double totale = 0;
    bool anyTotale = false;
    qint64 tempoFL = 0, tempoFRInf = 0, tempoFRSup = 0, tempoTotale = 0;
    const bool plain = combination == WindowCombination::Plain;

    qint64 key = 0, tt = 0;
    while (periods.next(key, tt)) {
        bool all = true;
        for (size_t k = 0; k < n && all; ++k) all = sources[k]->at(key);
        if (!all) continue;

        double valore;
        unsigned char flags;
        if (plain) {
            valore = sources[0]->valore;
            flags = sources[0]->flags;
        } else {
            // The order of the virtual tag's chain: c1*V1 + c2*V2, then ck*Vk + what came before.
            valore = definition[0].coefficient * sources[0]->valore;
            flags = sources[0]->flags;
            for (size_t k = 1; k < n; ++k) {
                const double term = definition[int(k)].coefficient * sources[k]->valore;
                valore = k == 1 ? valore + term : term + valore;
                flags |= sources[k]->flags;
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
        for (size_t k = 0; k < n; ++k) sources[k]->advance();  // rows of one instant pair up in order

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

WindowResult mergeSources(Database& db, PeriodCursor& periods, const QVector<WindowSource>& sources,
                          WindowCombination combination, const QDateTime& Da, const QDateTime& A) {
    std::vector<std::unique_ptr<SourceCursor>> cursors;
    cursors.reserve(size_t(sources.size()));
    for (int k = 0; k < sources.size(); ++k)
        cursors.push_back(std::make_unique<SourceCursor>(db, sources[k].table, k, Da, A));
    return merge(periods, cursors, sources, combination);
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
    PeriodCursor p(periods);
    return mergeSources(db, p, sources, combination, periods.Da, periods.A);
}

WindowResult windowTotals(Database& db, const QVector<WindowSource>& sources, WindowCombination combination,
                          const QDateTime& Da, const QDateTime& A) {
    if (sources.isEmpty()) return WindowResult{};
    windowTotalsSql(sources, combination);
    // A window without periods opens no table of the tag.
    PeriodCursor p(db, Da, A);
    if (!p.any()) return WindowResult{};
    return mergeSources(db, p, sources, combination, Da, A);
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
