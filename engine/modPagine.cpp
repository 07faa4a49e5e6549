#include "modPagine.h"

#include <QLocale>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "AppError.h"
#include "DataStore.h"
#include "EngineState.h"
#include "MessageService.h"
#include "Tag.h"
#include "Tags.h"
#include "modADODB.h"
#include "modFunzioniData.h"
#include "modKEYID.h"
#include "StoreBatch.h"
#include "TimerService.h"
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
    QLocale locale;  // the system's, unless the program set another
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

// The four time columns shared by the two report tables; v from LeggiTotalizzazione. The time of
// the month is measured in real seconds, as the recorded periods are: with the wall clock's
// seconds, a month with a clock change would show an hour too much or too little not recorded.
void scriviTempi(Recordset& rs, const QVector<double>& v, const QDateTime& Adesso) {
    const double secondiDelMese = double(InizioMese(Adesso).secsTo(Adesso));
    rs.setField(QStringLiteral("TempoTotale"), ore(v[5] - v[6] - v[7] - v[8]));
    rs.setField(QStringLiteral("TempoFL"), ore(v[6] + secondiDelMese - v[5]));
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

namespace {

// What a rebuild computes for one tag from the stored periods.
struct Ricostruita {
    double mese1 = 0, mese2 = 0, giornoPrec = 0;
    WindowResult mese{}, giorno{};
};

// The tag's UltimoAgg as stored now (not as a recordset read earlier holds it).
QDateTime ultimoAggOra(const Tag& tag) {
    Recordset rs;
    rs.setSource(DE().Configurazione(), SourceKind::Sql,
                 QStringLiteral("SELECT UltimoAgg FROM Totalizzazioni WHERE ID_Tag = ?"), LockType::ReadOnly);
    rs.setParameters({tag.ID_Tag()});
    rs.Open();
    return rs.Eof() ? QDateTime() : rs.Field(0).toDateTime();
}

void aggiungi(WindowResult& a, const WindowResult& b) {
    for (int i = 0; i < TotaliFinestra::Count; ++i) a[i] += b[i];
}

// Writes the rebuilt row. The windows end at Adesso; periods that the tag added to its row while
// they were being read (its UltimoAgg moved past Adesso) are read now, without yielding, and added
// to the month and the day, so that the rebuilt row does not lose them. Returns false, writing
// nothing, when those periods reach into another day: the caller rebuilds as of `rifare`.
bool scriviRicostruita(Recordset& rs, Tag& tag, const QDateTime& Adesso, const QDateTime& ultimoAggIniziale,
                       Ricostruita r, QDateTime& rifare) {
    QDateTime fine = Adesso;
    const QDateTime ultimoAgg = ultimoAggOra(tag);
    if (ultimoAgg.isValid() && ultimoAgg != ultimoAggIniziale && ultimoAgg > Adesso) {
        if (SoloData(ultimoAgg) != SoloData(Adesso)) {
            rifare = ultimoAgg;
            return false;
        }
        WindowCombination combination;
        const QVector<WindowSource> sources = windowSourcesOf(tag, combination);
        const WindowResult dopo =
            windowTotals(dbDati(), sources, combination, Adesso.addSecs(1), ultimoAgg);
        aggiungi(r.mese, dopo);
        aggiungi(r.giorno, dopo);
        fine = ultimoAgg;
    }
    if (!RecordPresente(rs, tag)) return true;  // deleted meanwhile
    rs.setField(QStringLiteral("UltimoAgg"), fine);
    rs.setField(QStringLiteral("Mese1"), r.mese1);
    rs.setField(QStringLiteral("Mese2"), r.mese2);
    rs.setField(QStringLiteral("GiornoPrec"), r.giornoPrec);
    rs.setField(QStringLiteral("Valore"), tag.Valore_K());
    rs.setField(QStringLiteral("Totalizzazione"), r.mese[TotaliFinestra::Totale]);
    rs.setField(QStringLiteral("TempoTotale"), seconds(r.mese[TotaliFinestra::TempoTotale]));
    rs.setField(QStringLiteral("TempoFL"), seconds(r.mese[TotaliFinestra::TempoFL]));
    rs.setField(QStringLiteral("TempoFRInf"), seconds(r.mese[TotaliFinestra::TempoFRInf]));
    rs.setField(QStringLiteral("TempoFRSup"), seconds(r.mese[TotaliFinestra::TempoFRSup]));
    rs.setField(QStringLiteral("TotInizioGiornoCorr"),
                r.mese[TotaliFinestra::Totale] - r.giorno[TotaliFinestra::Totale]);
    rs.Update();
    return true;
}

WindowResult comeRisultato(const QVector<double>& v) {
    WindowResult r{};
    for (int i = 0; i < TotaliFinestra::Count; ++i) r[i] = at(v, i);
    return r;
}

// One rebuild as of Adesso; false when it must be done again as of `rifare`.
bool ricostruisci(Tag& tag, const QDateTime& Adesso, QDateTime& rifare) {
    Recordset& rs = DE().rsTotalizzazioni();
    ApriRs(rs);
    RsGuard close(rs);
    if (!RecordPresente(rs, tag)) return true;  // the row is made when the tag is enabled
    const QDateTime ultimoAggIniziale = ultimoAggOra(tag);

    // Every window first; the row is written once, after the yields of the computations.
    Ricostruita r;
    r.mese1 = at(TotaleMese(tag, MetaMesePrec(Adesso)), 0);
    r.mese2 = at(TotaleMese(tag, MetaMesePrec(MetaMesePrec(Adesso))), 0);
    r.giornoPrec = at(Totalizza(tag, inizioFinestra(GiornoPrecedente(Adesso)), SoloData(Adesso)),
                      TotaliFinestra::Totale);
    r.mese = comeRisultato(Totalizza(tag, inizioFinestra(InizioMese(Adesso)), Adesso));
    r.giorno = comeRisultato(Totalizza(tag, inizioFinestra(SoloData(Adesso)), Adesso));
    return scriviRicostruita(rs, tag, Adesso, ultimoAggIniziale, r, rifare);
}

}  // namespace

void AggiornaTotalizzazione(Tag& tag, const QDateTime& Adesso) {
    QDateTime quando = Adesso;
    for (int volta = 0; volta < 3; ++volta) {
        QDateTime rifare;
        if (ricostruisci(tag, quando, rifare)) return;
        quando = rifare;  // the tag went on into another day meanwhile
    }
}

namespace {

// Appends the month's row to the cache TotMensili.
void memorizzaMese(const Tag& tag, const QDateTime& mese, const QVector<double>& v) {
    Recordset& cache = DE().rsTotMensili();
    RsGuard closeCache(cache);
    ApriRs(cache);
    cache.AddNew();
    cache.setField(QStringLiteral("Tag"), tag.Nome());
    cache.setField(QStringLiteral("Data"), mese);
    cache.setField(QStringLiteral("Totalizzazione"), at(v, TotaliFinestra::Totale));
    cache.setField(QStringLiteral("TempoTotale"), seconds(at(v, TotaliFinestra::TempoTotale)));
    cache.setField(QStringLiteral("TempoFL"), seconds(at(v, TotaliFinestra::TempoFL)));
    cache.setField(QStringLiteral("TempoFRInf"), seconds(at(v, TotaliFinestra::TempoFRInf)));
    cache.setField(QStringLiteral("TempoFRSup"), seconds(at(v, TotaliFinestra::TempoFRSup)));
    cache.Update();
}

// The cached month, when there is one (never for a virtual tag).
std::optional<WindowResult> meseInCache(const Tag& tag, const QDateTime& mese) {
    if (tag.Virtuale()) return std::nullopt;
    DataEnvironment& de = DE();
    Recordset& trovato = de.rsqryTotMensili();
    RsGuard closeTrovato(trovato);
    de.qryTotMensili(tag.Nome(), mese);
    if (trovato.RecordCount() == 0) return std::nullopt;
    trovato.MoveFirst();
    auto col = [&](const char* name) { return trovato.Field(QLatin1String(name)).toDouble(); };
    return WindowResult{col("Totalizzazione"), col("TempoFL"), col("TempoFRInf"), col("TempoFRSup"),
                        col("TempoTotale")};
}

}  // namespace

QVector<double> TotaleMese(Tag& tag, const QDateTime& M) {
    const QDateTime mese = InizioMese(M);
    if (const auto cached = meseInCache(tag, mese)) return QVector<double>(cached->begin(), cached->end());
    const QVector<double> v = Totalizza(tag, inizioFinestra(mese), InizioMese(MetaMeseSucc(M)));
    if (!tag.Virtuale()) memorizzaMese(tag, mese, v);
    return v;
}

namespace {

// The windows of a rebuild as of Adesso, shared by every tag of a batch.
enum Finestra { Mese1, Mese2, GiornoPrec, MeseCorrente, GiornoCorrente, NumeroFinestre };

struct FinestreRicostruzione {
    QDateTime mese[2];  // first days of the two previous months
    QDateTime da[NumeroFinestre], a[NumeroFinestre];
    explicit FinestreRicostruzione(const QDateTime& Adesso) {
        mese[0] = InizioMese(MetaMesePrec(Adesso));
        mese[1] = InizioMese(MetaMesePrec(MetaMesePrec(Adesso)));
        for (int k = 0; k < 2; ++k) {
            da[k] = inizioFinestra(mese[k]);
            a[k] = InizioMese(MetaMeseSucc(mese[k]));
        }
        da[GiornoPrec] = inizioFinestra(GiornoPrecedente(Adesso));
        a[GiornoPrec] = SoloData(Adesso);
        da[MeseCorrente] = inizioFinestra(InizioMese(Adesso));
        a[MeseCorrente] = Adesso;
        da[GiornoCorrente] = inizioFinestra(SoloData(Adesso));
        a[GiornoCorrente] = Adesso;
    }
};

// One tag of a batch: what this thread prepares, what a worker computes.
struct LavoroTag {
    Tag* tag = nullptr;
    bool haRiga = false;  // the tag has a row to rebuild
    bool daFare = false;  // ... and tables to read (a virtual tag without parameters has none: zeros)
    QDateTime ultimoAggIniziale;
    QVector<WindowSource> sources;
    WindowCombination combination = WindowCombination::Plain;
    std::optional<WindowResult> inCache[2];
    std::optional<AppError> errore;

    // Filled by a worker.
    Ricostruita r;
    std::optional<WindowResult> calcolato[2];  // months computed now, to be cached
    bool pronto = false;
};

// The worker threads of a batch: each takes the next tag not yet taken and computes its windows on
// its own read connection. The PeriodoTot rows of each window are read once, by whichever worker
// needs them first.
class Lettori {
public:
    Lettori(std::vector<LavoroTag>& lavori, const FinestreRicostruzione& finestre, QString file)
        : lavori_(lavori), finestre_(finestre), file_(std::move(file)) {
        const int cores = std::max(1, QThread::idealThreadCount());
        const int n = std::min<int>(cores, int(lavori.size()));
        for (int i = 0; i < n; ++i) threads_.emplace_back([this] { lavora(); });
    }
    ~Lettori() {
        basta_ = true;
        for (std::thread& t : threads_) t.join();
    }
    // Waits for tag k, handling events meanwhile.
    void aspetta(size_t k) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!lavori_[k].pronto) {
            pronto_.wait_for(lock, std::chrono::milliseconds(20));
            if (lavori_[k].pronto) break;
            lock.unlock();
            timerService().doEvents();
            lock.lock();
        }
    }

private:
    const PeriodRows& periodi(Database& db, int f) {
        std::call_once(letti_[f], [&] { periodi_[f] = readPeriodRows(db, finestre_.da[f], finestre_.a[f]); });
        return periodi_[f];
    }

    void calcola(Database& db, LavoroTag& l) {
        auto finestra = [&](int f) { return windowTotals(db, periodi(db, f), l.sources, l.combination); };
        for (int k = 0; k < 2; ++k) {
            if (l.inCache[k]) {
                (k == 0 ? l.r.mese1 : l.r.mese2) = (*l.inCache[k])[TotaliFinestra::Totale];
            } else {
                l.calcolato[k] = finestra(k == 0 ? Mese1 : Mese2);
                (k == 0 ? l.r.mese1 : l.r.mese2) = (*l.calcolato[k])[TotaliFinestra::Totale];
            }
        }
        l.r.giornoPrec = finestra(GiornoPrec)[TotaliFinestra::Totale];
        l.r.mese = finestra(MeseCorrente);
        l.r.giorno = finestra(GiornoCorrente);
    }

    void lavora() {
        std::optional<AppError> apertura;
        Database db;
        try {
            db.OpenReadOnly(file_);
        } catch (const AppError& e) {
            apertura = e;
        }
        for (;;) {
            const size_t k = prossimo_++;
            if (k >= lavori_.size() || basta_) return;
            LavoroTag& l = lavori_[k];
            if (l.daFare) {
                try {
                    if (apertura) throw *apertura;
                    calcola(db, l);
                } catch (const AppError& e) {
                    l.errore = e;
                } catch (const std::exception& e) {
                    l.errore = AppError(AppError::InvalidProcedureCall, QString::fromLocal8Bit(e.what()));
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                l.pronto = true;
            }
            pronto_.notify_all();
        }
    }

    std::vector<LavoroTag>& lavori_;
    const FinestreRicostruzione& finestre_;
    const QString file_;
    std::once_flag letti_[NumeroFinestre];
    PeriodRows periodi_[NumeroFinestre];
    std::atomic<size_t> prossimo_{0};
    std::atomic<bool> basta_{false};
    std::mutex mutex_;
    std::condition_variable pronto_;
    std::vector<std::thread> threads_;
};

}  // namespace

void AggiornaTotalizzazioni(const QVector<Tag*>& tags, const QDateTime& Adesso, const DopoTag& dopo) {
    storeBatch().commit();  // the readers see what the ticks wrote up to now
    const FinestreRicostruzione finestre(Adesso);

    // Prepared here: which tags have a row, their tables, their cached months, the indexes.
    std::vector<LavoroTag> lavori(size_t(tags.size()));
    {
        Recordset& rs = DE().rsTotalizzazioni();
        ApriRs(rs);
        RsGuard close(rs);
        QStringList indicizzate;
        for (int i = 0; i < tags.size(); ++i) {
            LavoroTag& l = lavori[size_t(i)];
            l.tag = tags[i];
            try {
                if (!l.tag || !RecordPresente(rs, *l.tag)) continue;
                l.haRiga = true;
                l.ultimoAggIniziale = rs.Field(QStringLiteral("UltimoAgg")).toDateTime();
                l.sources = windowSourcesOf(*l.tag, l.combination);
                for (int k = 0; k < 2; ++k) l.inCache[k] = meseInCache(*l.tag, finestre.mese[k]);
                QStringList tabelle{QStringLiteral("PeriodoTot")};
                for (const WindowSource& s : l.sources) tabelle << s.table;
                for (const QString& t : tabelle) {
                    if (indicizzate.contains(t, Qt::CaseInsensitive)) continue;
                    indicizzate << t;
                    ensureDataIndex(dbDati(), t);
                }
                l.daFare = !l.sources.isEmpty();
            } catch (const AppError& e) {
                l.errore = e;
            }
        }
    }

    Lettori lettori(lavori, finestre, dbDati().Name());
    Recordset& rs = DE().rsTotalizzazioni();
    ApriRs(rs);
    RsGuard close(rs);
    for (size_t k = 0; k < lavori.size(); ++k) {
        lettori.aspetta(k);
        LavoroTag& l = lavori[k];
        if (l.haRiga && !l.errore) {
            try {
                for (int m = 0; m < 2; ++m)
                    if (l.calcolato[m] && !l.tag->Virtuale())
                        memorizzaMese(*l.tag, finestre.mese[m],
                                      QVector<double>(l.calcolato[m]->begin(), l.calcolato[m]->end()));
                QDateTime rifare;
                if (!scriviRicostruita(rs, *l.tag, Adesso, l.ultimoAggIniziale, l.r, rifare))
                    AggiornaTotalizzazione(*l.tag, rifare);
            } catch (const AppError& e) {
                l.errore = e;
            }
        }
        if (dopo && l.tag && !dopo(int(k) + 1, *l.tag, l.errore ? &*l.errore : nullptr)) break;
    }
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
