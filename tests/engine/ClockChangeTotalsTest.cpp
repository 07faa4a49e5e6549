// The two yearly clock changes of Europe/Rome when they fall on the last day of a month (31 March
// 2024: 02:00 CET becomes 03:00 CEST; 31 October 2027: 03:00 CEST becomes 02:00 CET), taken through
// the whole chain: the stored periods, the per-period running totals with their day and month
// roll-over, the report tables, the rebuild from the stored periods and the monthly cache.
// Every real period counts once: that day has 23 or 25 hours of periods.

#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>

#include "DataStore.h"
#include "EngineWorld.h"
#include "Recordset.h"
#include "Tag.h"
#include "modFunzioniData.h"
#include "modPagine.h"

namespace {

struct ClockChange {
    const char* nome;
    QDate giorno;       // a Sunday, the last of its month; the clocks change at 01:00 UTC
    int ore;            // hours of that day
    int righeDelleDue;  // periods of that day ending at 02:mm:ss on the wall clock
};

void PrintTo(const ClockChange& c, std::ostream* os) { *os << c.nome; }

const ClockChange kCases[] = {
    {"Spring", QDate(2024, 3, 31), 23, 0},
    {"Autumn", QDate(2027, 10, 31), 25, 240},
};

QString twoDecimals(double v) {
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(v, 'f', 2);
}

QString hours(qint64 seconds) { return twoDecimals(double(seconds) / 3600.0); }

// What the stored rows whose period ends in [da, a] add up to.
struct Somma {
    double totale = 0;
    qint64 periodi = 0, fl = 0, frInf = 0, frSup = 0;
    qint64 inLinea() const { return (periodi - fl - frInf - frSup) * 30; }
};

Somma somma(const std::vector<MeasurementRow>& rows, const QDateTime& da, const QDateTime& a) {
    Somma s;
    for (const MeasurementRow& r : rows) {
        if (r.data < da || r.data > a) continue;
        s.totale += r.valore * 30;
        ++s.periodi;
        s.fl += r.fl;
        s.frInf += r.frInf;
        s.frSup += r.frSup;
    }
    return s;
}

std::vector<QStringList> table(const QString& name) {
    Recordset rs;
    rs.setSource(DE().Configurazione(), SourceKind::Sql,
                 QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(name), LockType::ReadOnly);
    rs.Open();
    std::vector<QStringList> out;
    for (; !rs.Eof(); rs.MoveNext()) {
        QStringList row;
        for (int i = 0; i < rs.FieldCount(); ++i) row << rs.Field(i).toString();
        out.push_back(row);
    }
    return out;
}

bool near(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(a)); }


class ClockChangeAtMonthEnd : public ::testing::TestWithParam<ClockChange> {};

TEST_P(ClockChangeAtMonthEnd, EveryRealPeriodCountsOnceFromTheRowsToTheReportsAndTheCache) {
    const ClockChange& c = GetParam();
    const QDateTime cambio(c.giorno, QTime(1, 0), Qt::UTC);
    auto dopoIlCambio = [&](int minuti) { return cambio.addSecs(minuti * 60).toLocalTime(); };
    const QDateTime inizioMese = InizioMese(QDateTime(c.giorno, QTime(0, 0)));
    const QDateTime mezzanotte(c.giorno.addDays(1), QTime(0, 0));  // the first of the next month
    const QString item = QStringLiteral("Impianto.Portate.Acqua");

    EngineWorld w(QDateTime(c.giorno.addDays(-1), QTime(23, 58)));
    w.set(item, 10);
    const qint32 id = w.addTagRow({.nome = "Acqua", .item = item, .max = 50, .smax = 50});
    DE().Configurazione().Execute(QStringLiteral("INSERT INTO PagineVisualizzazione (Nome) VALUES ('P1')"));
    const qint32 pagina = table(QStringLiteral("PagineVisualizzazione")).back().front().toInt();  // ID_Pagina
    DE().Configurazione().Execute(
        QStringLiteral("INSERT INTO TagPagine (ID_Pagina, ID_Tag, Ordine) VALUES (?, ?, 1)"), {pagina, id});
    w.loadTags();
    w.start(30);
    // Above range from half an hour before the change, then out of line for half an hour.
    w.clock->advanceTo(dopoIlCambio(-30));
    w.set(item, 60);
    w.clock->advanceTo(dopoIlCambio(10));
    w.set(item, 12, 0);
    w.clock->advanceTo(dopoIlCambio(40));
    w.set(item, 12);

    // The morning after the night: the page's table shows the month so far.
    const QDateTime mattino = dopoIlCambio(120).addSecs(20);
    w.clock->advanceTo(mattino);
    {
        const std::vector<MeasurementRow> rows = w.rows("Acqua");
        const Somma mese = somma(rows, inizioMese.addSecs(15), mattino);
        EXPECT_EQ(mese.fl, 60);
        EXPECT_EQ(mese.frSup, 80);
        const TotalsRow t = *w.totals(id);
        EXPECT_PRED2(near, t.totalizzazione, mese.totale);
        EXPECT_EQ(t.tempoTotale, mese.periodi * 30);
        CompilaRisultatiPagina(pagina, mattino);
        const auto righe = table(QStringLiteral("RisultatiPagina"));
        ASSERT_EQ(righe.size(), 1u);
        EXPECT_EQ(righe[0][5], twoDecimals(mese.totale / 3600));
        EXPECT_EQ(righe[0][6], hours(mese.inLinea()));
        // Out of line, and not recorded: from the first of the month to the first period, and
        // since the last one.
        const qint64 nonRegistrato =
            inizioMese.secsTo(rows.front().data.addSecs(-30)) + rows.back().data.secsTo(mattino);
        EXPECT_EQ(righe[0][7], hours(mese.fl * 30 + nonRegistrato));
        EXPECT_EQ(righe[0][9], hours(mese.frSup * 30));
    }

    const QDateTime adesso = mezzanotte.addSecs(10 * 60 + 20);
    w.clock->advanceTo(adesso);
    w.stop();

    // The rows: one per real period, 30 s apart, the same in the tag's table and in PeriodoTot.
    const std::vector<MeasurementRow> rows = w.rows("Acqua");
    const std::vector<QDateTime> periodi = w.periodRows();
    ASSERT_EQ(rows.size(), periodi.size());
    int delleDue = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].data, periodi[i]);
        if (i > 0) {
            EXPECT_EQ(rows[i - 1].data.secsTo(rows[i].data), 30) << i;
        }
        delleDue += rows[i].data.date() == c.giorno && rows[i].data.time().hour() == 2;
    }
    EXPECT_EQ(delleDue, c.righeDelleDue);
    const Somma giorno = somma(rows, QDateTime(c.giorno, QTime(0, 0, 15)), mezzanotte);
    const Somma mese = somma(rows, inizioMese.addSecs(15), mezzanotte);
    const Somma nuovoMese = somma(rows, mezzanotte.addSecs(15), adesso);
    EXPECT_EQ(giorno.periodi, c.ore * 120);
    EXPECT_EQ(nuovoMese.periodi, 20);

    // The running totals rolled the day and the month over at midnight.
    const TotalsRow perPeriodo = *w.totals(id);
    EXPECT_PRED2(near, perPeriodo.giornoPrec, giorno.totale);
    EXPECT_PRED2(near, perPeriodo.mese1, mese.totale);
    EXPECT_EQ(perPeriodo.mese2, 0);
    EXPECT_PRED2(near, perPeriodo.totalizzazione, nuovoMese.totale);
    EXPECT_EQ(perPeriodo.tempoTotale, 20 * 30);

    CompilaRisultatiMensili(pagina, adesso);
    const auto mensili = table(QStringLiteral("RisultatiMensili"));
    ASSERT_EQ(mensili.size(), 1u);
    EXPECT_EQ(mensili[0][4], twoDecimals(mese.totale / 3600));
    EXPECT_EQ(mensili[0][5], twoDecimals(giorno.totale / 3600));
    EXPECT_EQ(mensili[0][6], twoDecimals(nuovoMese.totale / 3600));

    // Rebuilt from the stored periods: the same row, and the finished month in the cache.
    Tag& tag = w.tag("Acqua");
    AggiornaTotalizzazioni({&tag}, adesso);
    expectSameTotals(*w.totals(id), perPeriodo);
    auto cache = dbDati().OpenQuery(
        QStringLiteral("SELECT Totalizzazione, TempoTotale, TempoFL, TempoFRInf, TempoFRSup FROM TotMensili "
                       "WHERE Tag = 'Acqua' AND Data = ?"),
        {inizioMese});
    ASSERT_EQ(cache->RecordCount(), 1);
    EXPECT_PRED2(near, cache->Field(0).toDouble(), mese.totale);
    EXPECT_EQ(cache->Field(1).toLongLong(), mese.periodi * 30);
    EXPECT_EQ(cache->Field(2).toLongLong(), mese.fl * 30);
    EXPECT_EQ(cache->Field(3).toLongLong(), mese.frInf * 30);
    EXPECT_EQ(cache->Field(4).toLongLong(), mese.frSup * 30);

    // Again, with the two months read from the cache: each is cached once.
    AggiornaTotalizzazione(tag, adesso);
    expectSameTotals(*w.totals(id), perPeriodo);
    EXPECT_EQ(
        dbDati().OpenQuery(QStringLiteral("SELECT * FROM TotMensili WHERE Tag = 'Acqua'"))->RecordCount(), 2);
    EXPECT_TRUE(w.messages->shown().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(EuropeRome, ClockChangeAtMonthEnd, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ClockChange>& info) {
                             return std::string(info.param.nome);
                         });

}  // namespace
