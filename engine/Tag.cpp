#include "Tag.h"

#include <cmath>
#include <optional>
#include <vector>

#include "AppError.h"
#include "DataStore.h"
#include "DbError.h"
#include "EngineState.h"
#include "FunzioniCompensazione.h"
#include "KOPCServers.h"
#include "LocalClock.h"
#include "MessageService.h"
#include "OPCGroup.h"
#include "OPCGroups.h"
#include "OPCItem.h"
#include "OPCItems.h"
#include "OPCServer.h"
#include "OpcClientState.h"
#include "PeriodWrite.h"
#include "PeriodoTot.h"
#include "Recordset.h"
#include "StoreBatch.h"
#include "Tags.h"
#include "TimerService.h"
#include "TimerSync.h"
#include "modTabelleDati.h"

namespace {

constexpr qint32 QualitaOPCBuona = 192;
// Error numbers of a binding that fails silently: an object that is not there (the server is not
// connected) and the OPC interface's unspecified error (no such group or item).
constexpr qint64 ErroreOggettoMancante = 91;
constexpr qint64 ErroreNonSpecificato = -2147467259;

QString keyOf(qint32 id) { return QStringLiteral("K") + QString::number(id); }

// Tags whose readings are being computed, innermost last: a virtual tag that meets itself among
// its own parameters (directly or through others) reads as out of line instead of recursing.
std::vector<const Tag*>& readingStack() {
    static std::vector<const Tag*> stack;
    return stack;
}

class ReadingGuard {
public:
    explicit ReadingGuard(const Tag* tag) {
        auto& s = readingStack();
        for (const Tag* t : s)
            if (t == tag) cyclic_ = true;
        if (!cyclic_) s.push_back(tag);
    }
    ~ReadingGuard() {
        if (!cyclic_) readingStack().pop_back();
    }
    bool cyclic() const { return cyclic_; }

private:
    bool cyclic_ = false;
};

// The clock now, in whole seconds (cut on the instant, so the repeated hour of autumn keeps its offset).
QDateTime wholeSecondNow() { return LocalClock::currentSecond(); }

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// A failure of the whole database (locked by another program, damaged, closed) is shown once for
// that database, whichever tag meets it: with many tags every tag would otherwise raise its own
// box. Any other failure belongs to the tag that met it.
bool erroreDelDatabase(const AppError& e) {
    return e.Number() == DbError::Locked || e.Number() == DbError::NotADatabase ||
           e.Number() == DbError::ObjectClosed || e.Number() == ErroreOggettoMancante;
}

}  // namespace

struct Tag::PendingBox {
    QString procedure;
    AppError error;
};

void Tag::segnala(bool& shown, const QString& procedure, const AppError& e) {
    if (shown) return;
    shown = true;
    pendingBoxes_.push_back({procedure, e});
}

struct Tag::Flags {
    bool fl = false, frSup = false, frInf = false;
    bool flK = false, frSupK = false, frInfK = false;
};

Tag::Tag(QObject* parent) : QObject(parent), tmr_(new TimerSync(this)) {
    tagComp_[0] = tagComp_[1] = tagComp_[2] = 0;
    tmr_->setEnabled(false);
    tmr_->setTickHandler(
        [this](bool Campionare, bool EseguiMedia, const QDateTime& Tempo) { tmr_Timer(Campionare, EseguiMedia, Tempo); });
}

Tag::~Tag() {
    try {
        setEnable(false);
    } catch (...) {
    }
}

void Tag::setNome(const QString& v) {
    if (inCollection_ && v != nome_) ++nameChanges_;
    nome_ = v;
}

// --- stored properties with an index ---------------------------------------------------------

namespace {
int checkedIndex(qint16 i) {
    if (i < 1 || i > 3)
        throw AppError(AppError::SubscriptOutOfRange, QStringLiteral("Indice non compreso nell'intervallo"));
    return i - 1;
}
}  // namespace

qint32 Tag::TagComp(qint16 i) const { return tagComp_[checkedIndex(i)]; }
void Tag::setTagComp(qint16 i, qint32 id) { tagComp_[checkedIndex(i)] = id; }
double Tag::ConstComp(qint16 i) const { return constComp_[checkedIndex(i)]; }
void Tag::setConstComp(qint16 i, double value) { constComp_[checkedIndex(i)] = value; }

// --- item binding and raw value ---------------------------------------------------------------

void Tag::setStrItemOPC(const QString& path) {
    strItemOPC_ = path;
    itemOPC_.reset();
    TrovaItemOPC();
    mostraSegnalazioni();
}

void Tag::TrovaItemOPC() {
    // A bound item that its group still holds stays bound: an item leaves the group (or its group
    // or server goes away) only by being marked removed, and then it is looked up again.
    if (itemOPC_ && !itemOPC_->removed()) return;
    itemOPC_.reset();
    const QStringList parts = strItemOPC_.split(QLatin1Char('\\'));
    if (parts.size() != 3) return;
    try {
        const std::shared_ptr<OPCServer> server = oServerOPC().NomeToOPCServer(parts[0]);
        if (!server) return;  // not connected
        const std::shared_ptr<OPCGroup> group = server->OPCGroups().Item(parts[1]);
        if (!group) return;
        itemOPC_ = group->OPCItems().Item(parts[2]);
        bindingErrorShown_ = false;
    } catch (const AppError& e) {
        itemOPC_.reset();
        if (e.Number() == ErroreNonSpecificato || e.Number() == ErroreOggettoMancante) return;
        // Shown once until a binding works again: this runs on every tick.
        segnala(bindingErrorShown_, QStringLiteral("TrovaItemOPC"), e);
    }
}

double Tag::ValoreOPC() const {
    if (virtuale_) return 0;
    return rawValue(ownFlags());
}

double Tag::rawValue(const Flags& own) const {
    if (own.fl || !itemOPC_) return 0;
    try {
        return itemOPC_->Value().toDouble();
    } catch (const AppError&) {
        itemOPC_.reset();  // bound again at the next tick
        return 0;
    }
}

// --- flags -----------------------------------------------------------------------------------

Tag::Flags Tag::ownFlags() const {
    Flags f;
    f.fl = !itemOPC_ || itemOPC_->Quality() != QualitaOPCBuona;
    if (!f.fl) {
        double r = 0;
        try {
            r = itemOPC_->Value().toDouble();
        } catch (const AppError&) {
            // A value that does not read counts as out of line; ValoreOPC unbinds the item.
            f.fl = true;
            return f;
        }
        f.frSup = r > max_;
        f.frInf = r < min_;
    }
    return f;
}

Tag* Tag::parametro(int i) const { return oTags().find(keyTagVirtuali_.value(i)); }

Tag* Tag::compensazione(int i) const { return oTags().find(keyOf(tagComp_[i])); }

int Tag::numeroCompensazioni() const { return funzioniCompensazione().NumeroParametri(funzioneK_); }

Tag::Flags Tag::flags() const {
    ReadingGuard guard(this);
    Flags f;
    if (guard.cyclic()) {
        f.fl = f.flK = true;
        return f;
    }
    if (virtuale_) {
        for (int i = 1; i < keyTagVirtuali_.size(); ++i) {
            const Tag* p = parametro(i);
            if (!p) {  // a parameter without a tag counts as out of line
                f.fl = f.flK = true;
                continue;
            }
            const Flags pf = p->flags();
            f.fl |= pf.fl;
            f.frSup |= pf.frSup;
            f.frInf |= pf.frInf;
            f.flK |= pf.flK;
            f.frSupK |= pf.frSupK;
            f.frInfK |= pf.frInfK;
        }
        return f;
    }
    f = ownFlags();
    f.flK = f.fl;
    f.frSupK = f.frSup;
    f.frInfK = f.frInf;
    // The tag holds three compensation tags; a function that asks for more looks at those three.
    // Their range flags reach FRSup_K and FRInf_K also while the tag's own item is out of line.
    const int n = std::min(numeroCompensazioni(), 3);
    for (int i = 0; i < n; ++i) {
        const Tag* c = compensazione(i);
        if (!c) {  // a compensation tag that does not exist: the value cannot be compensated
            f.flK = true;
            continue;
        }
        const Flags cf = c->flags();
        f.flK |= cf.fl;
        f.frSupK |= cf.frSup;
        f.frInfK |= cf.frInf;
    }
    return f;
}

bool Tag::FL() const { return flags().fl; }
bool Tag::FL_K() const { return flags().flK; }
bool Tag::FRSup() const { return flags().frSup; }
bool Tag::FRSup_K() const { return flags().frSupK; }
bool Tag::FRInf() const { return flags().frInf; }
bool Tag::FRInf_K() const { return flags().frInfK; }

// --- values ----------------------------------------------------------------------------------

double Tag::scaled(const Flags& own) const {
    if (virtuale_ || own.fl) return 0;
    if (own.frInf) return sMin_;
    if (own.frSup) return sMax_;
    const double r = rawValue(own);
    if (!(max_ > min_) && !(max_ < min_)) return sMin_;  // an empty raw range: the bottom of the scale
    double v = r;
    if (radice_) {
        const double f = (r - min_) / (max_ - min_);
        const double s = f > 0 ? std::sqrt(f) : 0.0;
        v = (max_ - min_) * s + min_;
    }
    return finiteOrZero((v - min_) * ((sMax_ - sMin_) / (max_ - min_)) + sMin_);
}

double Tag::Valore() const { return scaled(ownFlags()); }

double Tag::Compensa(double x) const {
    const FunzioniCompensazione& fk = funzioniCompensazione();
    const int n = fk.NumeroParametri(funzioneK_);
    const qint16 k = static_cast<qint16>(funzioneK_);
    if (n == 0) {
        if (fk.NumeroCostanti(funzioneK_) == 0) return x;
        return finiteOrZero(fk.FattoreK(k, 0, 0, 0, constComp_[0], constComp_[1], constComp_[2]) * x);
    }
    if (n < 0 || n > 3) return 0;
    double p[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const Tag* c = compensazione(i);
        p[i] = c ? c->Valore() : 0;
    }
    return finiteOrZero(fk.FattoreK(k, p[0], p[1], p[2], constComp_[0], constComp_[1], constComp_[2]) * x);
}

double Tag::valoreK(const Flags& f) const {
    if (virtuale_) {
        ReadingGuard guard(this);
        if (guard.cyclic()) return 0;
        double sum = 0;
        for (int i = 1; i < keyTagVirtuali_.size(); ++i) {
            const Tag* p = parametro(i);
            if (p) sum += p->Valore_K() * parTagVirtuali_.value(i);
        }
        return finiteOrZero(sum);
    }
    if (f.flK) return 0;
    return Compensa(scaled(f));
}

double Tag::Valore_K() const { return valoreK(virtuale_ ? Flags{} : flags()); }

// --- virtual parameters ----------------------------------------------------------------------

void Tag::AggiornaTagVirtuale() {
    Recordset& rs = DE().rsTagVir();
    DE().TagVir(QString::number(idTag_));
    QStringList keys{QString()};
    QVector<double> pars{0.0};
    const int n = rs.RecordCount();
    if (n > 0) {
        rs.MoveFirst();
        while (!rs.Eof()) {
            keys << keyOf(rs.Field(QStringLiteral("ID_TagPar")).toInt());
            pars << rs.Field(QStringLiteral("Parametro")).toDouble();
            rs.MoveNext();
        }
    }
    keyTagVirtuali_ = keys;
    parTagVirtuali_ = pars;
    rs.Close();
    tCamp_ = 5;
}

// --- enabling --------------------------------------------------------------------------------

bool Tag::Enable() const { return tmr_->Enabled(); }

void Tag::setEnable(bool on) {
    if (on) {
        if (incompleteRow_) return;  // it would record figures of values it could not read
        periodoVirtuale_ = QDateTime();  // periods are marked again from the first complete one
        tmr_->setInterval(tCamp_);
        tmr_->setPeriodoMedia(oPeriodoTot().Intervallo);
        InitTotalizzazione(wholeSecondNow());
        tmr_->setEnabled(true);
    } else {
        totalizzatore_ = valoreMedia_ = minPeriodo_ = maxPeriodo_ = 0;
        statoFL_ = true;
        statoFRInf_ = statoFRSup_ = false;
        if (virtuale_ && totalizzaVirtuale_) TotalizzaPeriodo(wholeSecondNow());
        tmr_->setEnabled(false);
        storeBatch().commit();  // before the configuration's databases may close
        mostraSegnalazioni();
    }
}

void Tag::totalPendingPeriod() {
    if (!virtuale_ || !Enable()) return;
    if (!totalizzaVirtuale_) {
        // The stop may come between the ticks of one second: every parameter has closed the
        // boundary right after the last one this tag marked, and this tag's tick of that second,
        // still armed, has not come yet to mark it. That period is pending too.
        if (!tmr_->Armato() || !periodoVirtuale_.isValid() || keyTagVirtuali_.size() < 2) return;
        const QDateTime seguente = periodoVirtuale_.addSecs(tmr_->PeriodoMedia());
        for (int i = 1; i < keyTagVirtuali_.size(); ++i) {
            const Tag* p = parametro(i);
            if (!p || p->PeriodoChiuso() != seguente) return;
        }
        periodoVirtuale_ = seguente;
        totalizzaVirtuale_ = true;
    }
    TotalizzaPeriodo(wholeSecondNow());
}

// --- sampling --------------------------------------------------------------------------------

void Tag::restartAccumulators() {
    sommaPeriodo_ = 0;
    minCorrente_ = 1E+300;
    maxCorrente_ = -1E+300;
    flCorrente_ = frSupCorrente_ = frInfCorrente_ = false;
}

void Tag::tmr_Timer(bool Campionare, bool EseguiMedia, const QDateTime& Tempo) {
    if (virtuale_)
        tickVirtuale(Campionare, EseguiMedia, Tempo);
    else
        tickNonVirtuale(Campionare, EseguiMedia, Tempo);
    // Shown once the tick has returned, one box at a time: nothing on the sampling path waits for
    // a user, and this tag's later ticks go on sampling while a box is open.
    std::vector<PendingBox> boxes;
    boxes.swap(pendingBoxes_);
    for (const PendingBox& b : boxes) showStandardErrorLater(b.procedure, b.error);
}

void Tag::mostraSegnalazioni() {
    std::vector<PendingBox> boxes;
    boxes.swap(pendingBoxes_);
    for (const PendingBox& b : boxes) showStandardError(b.procedure, b.error);
}

void Tag::tickNonVirtuale(bool Campionare, bool EseguiMedia, const QDateTime& Tempo) {
    TrovaItemOPC();
    if (!Campionare) {
        restartAccumulators();
        return;
    }
    if (!flCorrente_) {
        const Flags f = flags();
        if (f.flK) {
            sommaPeriodo_ = 0;
            minCorrente_ = maxCorrente_ = 0;
            flCorrente_ = true;
            frInfCorrente_ = frSupCorrente_ = false;
        } else {
            const double v = valoreK(f);
            sommaPeriodo_ += v;
            if (v < minCorrente_) minCorrente_ = v;
            if (v > maxCorrente_) maxCorrente_ = v;
            frSupCorrente_ = frSupCorrente_ || f.frSupK;
            frInfCorrente_ = (frInfCorrente_ || f.frInfK) && !frSupCorrente_;
        }
    }
    if (!EseguiMedia) return;

    // The period's results, and the next period started, before anything is written.
    const double intervallo = oPeriodoTot().Intervallo;
    const qint32 tCamp = tCampEffettivo();
    totalizzatore_ = tCamp * sommaPeriodo_;
    valoreMedia_ = intervallo > 0 ? tCamp * sommaPeriodo_ / intervallo : 0;
    minPeriodo_ = minCorrente_;
    maxPeriodo_ = maxCorrente_;
    statoFL_ = flCorrente_;
    statoFRInf_ = frInfCorrente_;
    statoFRSup_ = frSupCorrente_;
    periodoChiuso_ = Tempo;
    restartAccumulators();
    appendRow(Tempo);
    TotalizzaPeriodo(Tempo);
}

void Tag::tickVirtuale(bool Campionare, bool EseguiMedia, const QDateTime& Tempo) {
    if (!Campionare) {
        totalizzaVirtuale_ = false;
        return;
    }
    if (totalizzaVirtuale_) TotalizzaPeriodo(Tempo);
    if (EseguiMedia) {
        totalizzaVirtuale_ = true;
        periodoVirtuale_ = Tempo;
    }
}

void Tag::appendRow(const QDateTime& Tempo) {
    PeriodWrite w;
    w.kind = PeriodWrite::Kind::Row;
    w.idTag = idTag_;
    w.tabella = nome_;
    w.t = w.periodo = Tempo;
    w.valore = valoreMedia_;
    w.min = minPeriodo_;
    w.max = maxPeriodo_;
    w.fl = statoFL_;
    w.frInf = statoFRInf_;
    w.frSup = statoFRSup_;
    // A database that refuses writes keeps the row waiting (StoreBatch); what comes back is a failure
    // of this tag's own table, and that period's row is skipped.
    if (const std::optional<AppError> e = storeBatch().write(w)) {
        segnala(erroreDelDatabase(*e) ? erroreRigheSegnalato() : erroreRigheSegnalato_,
                QStringLiteral("ApriTabellaDati(") + nome_ + QLatin1Char(')'), *e);
        return;
    }
    erroreRigheSegnalato_ = false;
    erroreRigheSegnalato() = false;
}

void Tag::TotalizzaPeriodo(const QDateTime& t) {
    if (virtuale_) {
        valoreMedia_ = 0;
        statoFL_ = statoFRInf_ = statoFRSup_ = false;
        for (int i = 1; i < keyTagVirtuali_.size(); ++i) {
            const Tag* p = parametro(i);
            // No result of this period from this parameter (disabled, or its tick came too late to
            // close it, so it still holds an older period's results): nothing to add.
            if (!p || !p->Enable() || p->PeriodoChiuso() != periodoVirtuale_) {
                totalizzaVirtuale_ = false;
                return;
            }
            valoreMedia_ += p->ValoreMedia() * parTagVirtuali_.value(i);
            statoFL_ = statoFL_ || p->StatoFL();
            statoFRSup_ = statoFRSup_ || p->StatoFRSup();
            statoFRInf_ = statoFRInf_ || p->StatoFRInf();
        }
        totalizzaVirtuale_ = false;
        totalizzatore_ = oPeriodoTot().Intervallo * valoreMedia_;
    }

    PeriodWrite w;
    w.kind = PeriodWrite::Kind::Totals;
    w.idTag = idTag_;
    w.t = t;
    w.periodo = virtuale_ ? periodoVirtuale_ : t;
    w.intervallo = oPeriodoTot().Intervallo;
    w.valore = totalizzatore_;
    w.valoreK = Valore_K();
    w.fl = statoFL_;
    w.frInf = statoFRInf_;
    w.frSup = statoFRSup_;
    // On a failure of its own nothing of this period reaches the totals; the stored row stays as it was.
    if (const std::optional<AppError> e = storeBatch().write(w)) {
        segnala(erroreDelDatabase(*e) ? erroreTotaliSegnalato() : erroreTotaliSegnalato_,
                QStringLiteral("TotalizzaPeriodo"), *e);
        return;
    }
    erroreTotaliSegnalato_ = false;
    erroreTotaliSegnalato() = false;
}

void Tag::InitTotalizzazione(const QDateTime& t) {
    PeriodWrite w;
    w.kind = PeriodWrite::Kind::InitTotals;
    w.idTag = idTag_;
    w.t = w.periodo = t;
    if (const std::optional<AppError> e = storeBatch().write(w))
        showStandardError(QStringLiteral("InitTotalizzazione"), *e);
}
