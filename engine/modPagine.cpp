#include "modPagine.h"

#include <QLocale>
#include <QVariant>
#include <cmath>

#include "AppError.h"
#include "DataStore.h"
#include "EngineState.h"
#include "MessageService.h"
#include "Tag.h"
#include "Tags.h"
#include "modADODB.h"
#include "modFunzioniData.h"
#include "modKEYID.h"
#include "modTotalizza.h"

namespace {

// Closes a shared recordset of DE when the scope ends, also on an error, so that the next user
// does not find it open on stale rows.
class RsGuard {
public:
    explicit RsGuard(Recordset& rs) : rs_(rs) {}
    ~RsGuard() { ChiudiRs(rs_); }
    RsGuard(const RsGuard&) = delete;
    RsGuard& operator=(const RsGuard&) = delete;

private:
    Recordset& rs_;
};

// Element i of a window result; a failed window (empty result) fails here, as indexing it would.
double at(const QVector<double>& v, int i) {
    if (i < 0 || i >= v.size())
        throw AppError(AppError::SubscriptOutOfRange, QStringLiteral("Indice non incluso nell'intervallo"));
    return v[i];
}

QDateTime inizioFinestra(const QDateTime& giorno) { return giorno.addSecs(OraInizioFinestra); }

qint64 seconds(double s) { return std::llround(s); }

QString twoDecimals(double value) {
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 2);
}

// A total of the tag in its unit of totals, per hour.
QString totaleMostrato(double totale, const Tag& tag) {
    if (tag.FattoreUdM() == 0) throw AppError(11, QStringLiteral("Divisione per zero"));
    return twoDecimals(totale / tag.FattoreUdM() / 3600.0);
}

// A time in seconds, rounded to whole seconds, as hours.
QString ore(double s) {
    const double r = std::round(s);
    qint32 secondi = r > 2147483647.0 ? 2147483647 : r < -2147483647.0 ? -2147483647 : qint32(r);
    return FormatOre(secondi);
}

// The four time columns shared by the two report tables; v from LeggiTotalizzazione.
void scriviTempi(Recordset& rs, const QVector<double>& v, const QDateTime& Adesso) {
    rs.setField(QStringLiteral("TempoTotale"), ore(v[5] - v[6] - v[7] - v[8]));
    rs.setField(QStringLiteral("TempoFL"), ore(v[6] + SecondiDaInizioMese(Adesso) - v[5]));
    rs.setField(QStringLiteral("TempoFRInf"), ore(v[7]));
    rs.setField(QStringLiteral("TempoFRSup"), ore(v[8]));
}

enum class Report { Pagina, Mensili };

void compila(Report report, qint32 ID_Pagina, const QDateTime& Adesso) {
    const QString tabella =
        report == Report::Pagina ? QStringLiteral("RisultatiPagina") : QStringLiteral("RisultatiMensili");
    DataEnvironment* de = nullptr;
    try {
        de = &DE();
    } catch (const AppError&) {
        return;  // no configuration open
    }
    Recordset& out = report == Report::Pagina ? de->rsRisultatiPagina() : de->rsRisultatiMensili();
    Recordset& righe = de->rsNomeTagPagina();
    RsGuard closeOut(out), closeRighe(righe);
    try {
        SvuotaTabella(tabella);
        ApriRs(out);
        de->NomeTagPagina(ID_Pagina);
        const int n = righe.RecordCount();
        if (n > 0) righe.MoveFirst();
        for (int i = 1; i <= n; ++i) {
            Tag* tag = oTags().find(KeyID(righe.Field(QStringLiteral("ID_Tag")).toInt()));
            if (!tag) return;  // a tag of the page that is not loaded ends the filling
            const QVector<double> v = LeggiTotalizzazione(*tag);
            out.AddNew();
            out.setField(QStringLiteral("Tag"), righe.Field(QStringLiteral("Nome")));
            out.setField(QStringLiteral("Descrizione"), righe.Field(QStringLiteral("Descrizione")));
            if (report == Report::Pagina) {
                out.setField(QStringLiteral("UdM"), righe.Field(QStringLiteral("UdM")));
                out.setField(QStringLiteral("Valore"), twoDecimals(tag->Valore_K()));
                out.setField(QStringLiteral("UdMTot"), righe.Field(QStringLiteral("UdMTot")));
            } else {
                out.setField(QStringLiteral("UdM"), righe.Field(QStringLiteral("UdMTot")));
                out.setField(QStringLiteral("Mese2"), totaleMostrato(v[0], *tag));
                out.setField(QStringLiteral("Mese1"), totaleMostrato(v[1], *tag));
                out.setField(QStringLiteral("GiornoPrec"), totaleMostrato(v[2], *tag));
            }
            out.setField(QStringLiteral("Totalizzazione"), totaleMostrato(v[4], *tag));
            scriviTempi(out, v, Adesso);
            out.Update();
            righe.MoveNext();
        }
    } catch (...) {
        // Silently: the rows written so far stay; a half-made row is discarded when out closes.
    }
}

}  // namespace

void AggiornaTotalizzazione(Tag& tag, const QDateTime& Adesso) {
    Recordset& rs = DE().rsTotalizzazioni();
    ApriRs(rs);
    RsGuard close(rs);
    if (!RecordPresente(rs, tag)) return;  // the row is made when the tag is enabled

    // Every window first; the row is written once, after the yields of the computations.
    const double mese1 = at(TotaleMese(tag, MetaMesePrec(Adesso)), 0);
    const double mese2 = at(TotaleMese(tag, MetaMesePrec(MetaMesePrec(Adesso))), 0);
    const double giornoPrec = at(Totalizza(tag, inizioFinestra(GiornoPrecedente(Adesso)), SoloData(Adesso)),
                                 TotaliFinestra::Totale);
    const QVector<double> mese = Totalizza(tag, inizioFinestra(InizioMese(Adesso)), Adesso);
    const double totalizzazione = at(mese, TotaliFinestra::Totale);
    const QVector<double> giorno = Totalizza(tag, inizioFinestra(SoloData(Adesso)), Adesso);
    const double totGiorno = at(giorno, TotaliFinestra::Totale);

    // The recordset is shared: put it back on the tag's row after the yields.
    if (!RecordPresente(rs, tag)) return;
    rs.setField(QStringLiteral("UltimoAgg"), Adesso);
    rs.setField(QStringLiteral("Mese1"), mese1);
    rs.setField(QStringLiteral("Mese2"), mese2);
    rs.setField(QStringLiteral("GiornoPrec"), giornoPrec);
    rs.setField(QStringLiteral("Valore"), tag.Valore_K());
    rs.setField(QStringLiteral("Totalizzazione"), totalizzazione);
    rs.setField(QStringLiteral("TempoTotale"), seconds(at(mese, TotaliFinestra::TempoTotale)));
    rs.setField(QStringLiteral("TempoFL"), seconds(at(mese, TotaliFinestra::TempoFL)));
    rs.setField(QStringLiteral("TempoFRInf"), seconds(at(mese, TotaliFinestra::TempoFRInf)));
    rs.setField(QStringLiteral("TempoFRSup"), seconds(at(mese, TotaliFinestra::TempoFRSup)));
    rs.setField(QStringLiteral("TotInizioGiornoCorr"), totalizzazione - totGiorno);
    rs.Update();
}

QVector<double> TotaleMese(Tag& tag, const QDateTime& M) {
    DataEnvironment& de = DE();
    Recordset& cache = de.rsTotMensili();
    Recordset& trovato = de.rsqryTotMensili();
    RsGuard closeCache(cache), closeTrovato(trovato);
    const QDateTime mese = InizioMese(M);

    de.qryTotMensili(tag.Nome(), mese);
    if (trovato.RecordCount() > 0 && !tag.Virtuale()) {
        trovato.MoveFirst();
        auto col = [&](const char* name) { return trovato.Field(QLatin1String(name)).toDouble(); };
        return {col("Totalizzazione"), col("TempoFL"), col("TempoFRInf"), col("TempoFRSup"),
                col("TempoTotale")};
    }

    const QVector<double> v = Totalizza(tag, inizioFinestra(mese), InizioMese(MetaMeseSucc(M)));
    if (!tag.Virtuale()) {
        const double totale = at(v, TotaliFinestra::Totale);
        ApriRs(cache);
        cache.AddNew();
        cache.setField(QStringLiteral("Tag"), tag.Nome());
        cache.setField(QStringLiteral("Data"), mese);
        cache.setField(QStringLiteral("Totalizzazione"), totale);
        cache.setField(QStringLiteral("TempoTotale"), seconds(at(v, TotaliFinestra::TempoTotale)));
        cache.setField(QStringLiteral("TempoFL"), seconds(at(v, TotaliFinestra::TempoFL)));
        cache.setField(QStringLiteral("TempoFRInf"), seconds(at(v, TotaliFinestra::TempoFRInf)));
        cache.setField(QStringLiteral("TempoFRSup"), seconds(at(v, TotaliFinestra::TempoFRSup)));
        cache.Update();
    }
    return v;
}

QVector<double> LeggiTotalizzazione(Tag& tag) {
    Recordset& rs = DE().rsLeggiTotalizz();
    ApriRs(rs);
    RsGuard close(rs);
    QVector<double> v(9, 0.0);
    if (RecordPresente(rs, tag))
        for (int k = 0; k < 9; ++k) v[k] = rs.Field(k + 2).toDouble();
    return v;
}

void CompilaRisultatiPagina(qint32 ID_Pagina, const QDateTime& Adesso) {
    compila(Report::Pagina, ID_Pagina, Adesso);
}

void CompilaRisultatiMensili(qint32 ID_Pagina, const QDateTime& Adesso) {
    compila(Report::Mensili, ID_Pagina, Adesso);
}

void EliminaTagDaTotalizzazione(Tag& tag) {
    try {
        DataEnvironment& de = DE();
        Recordset& rs = de.rsTotalizzazioni();
        {
            ApriRs(rs);
            RsGuard close(rs);
            if (RecordPresente(rs, tag)) rs.Delete();
        }
        de.DeleteTagTot(tag.Nome());
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("EliminaTagDaTotalizzazione"), e);
    }
}
