#include "StoreBatch.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "Connection.h"
#include "DataStore.h"
#include "DbError.h"
#include "EngineState.h"
#include "MessageService.h"
#include "Tag.h"
#include "Tags.h"
#include "TimerService.h"
#include "modKEYID.h"
#include "objTimer.h"

namespace {

// The connection's busy timeout for the batch's own statements, put back afterwards.
class BusyTimeout {
public:
    BusyTimeout(Connection& c, int ms) : c_(c), previous_(c.busyTimeout()) {
        if (ms != previous_) c_.setBusyTimeout(ms);
    }
    ~BusyTimeout() {
        if (c_.busyTimeout() != previous_) c_.setBusyTimeout(previous_);
    }
    BusyTimeout(const BusyTimeout&) = delete;
    BusyTimeout& operator=(const BusyTimeout&) = delete;

private:
    Connection& c_;
    int previous_;
};

void rollback(Connection& c) {
    if (!c.inTransaction()) return;
    try {
        c.Execute(QStringLiteral("ROLLBACK"));
    } catch (const AppError&) {
    }
}

// The Italian line of a failure (its first letter small, to follow a colon) and its technical line.
QString motivo(const AppError& e) {
    QString line = e.Description().section(QLatin1Char('\n'), 0, 0);
    if (!line.isEmpty()) line[0] = line[0].toLower();
    return line;
}

QString dettaglio(const AppError& e) { return e.Description().section(QLatin1Char('\n'), 1); }

QString conDettaglio(const QString& text, const AppError& e) {
    const QString d = dettaglio(e);
    return d.isEmpty() ? text : text + QLatin1Char('\n') + d;
}

QString quando(const QDateTime& t) {
    return QLocale().toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           t.time().toString(QStringLiteral("hh:mm:ss"));
}

QString periodi(qint64 n, const QDateTime& da, const QDateTime& a) {
    if (n == 1) return QStringLiteral("1 periodo (%1)").arg(quando(da));
    return QStringLiteral("%1 periodi (dal %2 al %3)").arg(n).arg(quando(da), quando(a));
}

// Shown without holding up the ticks, and written to the standard error too: a program stopped
// or left alone still leaves a trace of it.
void segnala(const QString& text) {
    qWarning().noquote() << text;
    reportLater(text, MsgBox::Exclamation, QString());
}

QString proceduraDi(const PeriodWrite& w) {
    switch (w.kind) {
        case PeriodWrite::Kind::Row:
            return QStringLiteral("ApriTabellaDati(") + w.tabella + QLatin1Char(')');
        case PeriodWrite::Kind::PeriodRow:
            return QStringLiteral("PeriodoTot");
        case PeriodWrite::Kind::Totals:
            return QStringLiteral("TotalizzaPeriodo");
        case PeriodWrite::Kind::InitTotals:
            return QStringLiteral("InitTotalizzazione");
    }
    return {};
}

}  // namespace

StoreBatch::StoreBatch(QObject* parent)
    : QObject(parent), timer_(new objTimer(this)), retry_(new objTimer(this)) {
    dati_.dati = true;
    timer_->setInterval(TimerService::MinimumPeriodMs);
    connect(timer_, &objTimer::Timer, this, &StoreBatch::endBurst);
    retry_->setInterval(RetryIntervalMs);
    connect(retry_, &objTimer::Timer, this, &StoreBatch::retry);
}

StoreBatch::~StoreBatch() {
    try {
        commit();
    } catch (...) {
    }
    for (Store* s : {&dati_, &config_}) {
        if (!s->hooked) continue;
        s->hooked->clearBeforeClose();
        s->hooked->clearOpenBatch();
    }
}

Connection& StoreBatch::connectionOf(const Store& s) {
    return s.dati ? dbDati().connection() : DE().Configurazione();
}

std::optional<AppError> StoreBatch::write(const PeriodWrite& w) {
    if (!droppedWhole_.empty()) {
        // A late write comes before the end of the next period: two periods on, none can come.
        if (w.intervallo > 0)
            droppedWhole_.erase(droppedWhole_.begin(),
                                droppedWhole_.lower_bound(w.periodo.addSecs(-2 * qint64(w.intervallo))));
        if (droppedWhole_.contains(w.periodo)) return std::nullopt;
    }
    Store& s = storeOf(w);
    if (!s.waiting.empty()) {
        keep(s, w);
        return std::nullopt;
    }
    Connection* c = nullptr;
    try {
        c = &connectionOf(s);
        if (!otherOf(s).waiting.empty()) {
            // Held back with the other database's writes, so that its period can still go whole.
            waitOn(s, *c);
            keep(s, w);
            return std::nullopt;
        }
        begin(s, *c);
        {
            BusyTimeout wait(*c, TickBusyTimeoutMs);
            applyPeriodWrite(*c, w, ultimoAgg_, true);
        }
        if (s.open) {
            s.done.push_back(w);
            extendTo(s.doneUpTo, w.periodo);
        } else {
            extendTo(storedUpTo_, w.periodo);  // in someone else's transaction
        }
        return std::nullopt;
    } catch (const AppError& e) {
        if (!c || !DbError::refusesWrites(e.Number())) return e;
        // The database may have rolled the whole transaction back: what the burst wrote waits too.
        if (s.open && !c->inTransaction()) {
            s.open = false;
            std::vector<PeriodWrite> done;
            done.swap(s.done);
            s.doneUpTo = QDateTime();
            for (const PeriodWrite& d : done) keep(s, d);
        }
        keep(s, w);
        refused(s, *c, e);
        return std::nullopt;
    }
}

void StoreBatch::hook(Store& s, Connection& c) {
    if (s.hooked == &c) return;
    if (s.hooked) s.hooked->clearBeforeClose();
    s.hooked = &c;
    Store* which = &s;
    Connection* on = &c;
    c.setBeforeClose([this, which, on] { lastChance(*which, *on); });
}

void StoreBatch::begin(Store& s, Connection& c) {
    if (s.open) return;
    hook(s, c);
    // Inside a transaction of someone else's the writes join it.
    if (c.inTransaction()) return;
    c.clearOpenBatch();
    c.Execute(QStringLiteral("BEGIN"));
    s.open = true;
    // Anyone else who touches this database first gets the burst committed, instead of waiting on
    // it (another connection) or failing on it (a transaction of their own here).
    c.setOpenBatch([this] { commit(); });
    timer_->setEnabled(true);
}

void StoreBatch::finish(Store& s, Connection& c) {
    if (!s.open) return;
    s.open = false;
    c.clearOpenBatch();
    std::vector<PeriodWrite> done;
    done.swap(s.done);
    const QDateTime doneUpTo = std::exchange(s.doneUpTo, QDateTime());
    try {
        BusyTimeout wait(c, TickBusyTimeoutMs);
        c.Execute(QStringLiteral("COMMIT"));
        extendTo(storedUpTo_, doneUpTo);
    } catch (const AppError& e) {
        rollback(c);
        if (!DbError::refusesWrites(e.Number())) {
            showStandardErrorLater(
                s.dati ? QStringLiteral("ApriTabellaDati") : QStringLiteral("TotalizzaPeriodo"), e);
            return;
        }
        // Back in front of the writes that wait, in their order.
        s.waiting.insert(s.waiting.begin(), done.begin(), done.end());
        for (const PeriodWrite& w : done) countWaiting(s, w, 1);
        trim();
        refused(s, c, e);
    }
}

void StoreBatch::keep(Store& s, const PeriodWrite& w) {
    s.waiting.push_back(w);
    countWaiting(s, w, 1);
    trim();
}

void StoreBatch::countWaiting(const Store& s, const PeriodWrite& w, qsizetype n) {
    const auto it = waitingPeriods_.try_emplace(w.periodo, std::array<qsizetype, 2>{0, 0}).first;
    it->second[s.dati ? 0 : 1] += n;
    if (it->second[0] <= 0 && it->second[1] <= 0) waitingPeriods_.erase(it);
}

QDateTime StoreBatch::writtenUpTo() const {
    QDateTime upTo = storedUpTo_;
    for (const Store* s : {&dati_, &config_}) extendTo(upTo, s->doneUpTo);
    return upTo;
}

void StoreBatch::trim() {
    const qsizetype limit = std::max<qsizetype>(limit_, 1);
    while (qsizetype(dati_.waiting.size() + config_.waiting.size()) > limit) {
        // The oldest period of which nothing is stored yet: all of it that was written so far waits,
        // in one database or both. The periods partly stored before it stay.
        const QDateTime upTo = writtenUpTo();
        const auto it = upTo.isValid() ? waitingPeriods_.upper_bound(upTo) : waitingPeriods_.begin();
        if (it == waitingPeriods_.end()) return;
        const QDateTime period = it->first;
        const std::array<qsizetype, 2> writes = it->second;
        waitingPeriods_.erase(it);
        dropWaiting(dati_, period, writes[0]);
        dropWaiting(config_, period, writes[1]);
        droppedWhole_.insert(period);
        for (Store* s : {&dati_, &config_})
            if (s->refusal) s->named = true;
        ++droppedPeriods_;
        if (!droppedFrom_.isValid() || period < droppedFrom_) droppedFrom_ = period;
        if (!droppedTo_.isValid() || period > droppedTo_) droppedTo_ = period;
    }
}

void StoreBatch::dropWaiting(Store& s, const QDateTime& p, qsizetype n) {
    // The writes of a period wait together, behind those of the few periods partly stored: each run
    // of them is erased where it lies, the writes on its shorter side moved (those few).
    auto it = s.waiting.begin();
    while (n > 0) {
        it = std::find_if(it, s.waiting.end(), [&](const PeriodWrite& w) { return w.periodo == p; });
        auto run = it;
        for (; run != s.waiting.end() && n > 0 && run->periodo == p; ++run) --n;
        if (run == it) return;
        it = s.waiting.erase(it, run);
    }
}

qsizetype StoreBatch::writable(const Store& s, bool first) const {
    const qsizetype n = std::min<qsizetype>(s.waiting.size(), WritesPerSlice);
    const Store& o = otherOf(s);
    if (closing_ || o.waiting.empty()) return n;
    qsizetype k = 0;
    if (o.refusing) {
        const QDateTime& oldest = o.waiting.front().periodo;
        const bool withOldest = first && !(s.waiting.front().periodo < oldest);
        while (k < n && (s.waiting[k].periodo < oldest || (withOldest && s.waiting[k].periodo == oldest)))
            ++k;
        return k;
    }
    const QDateTime& reach = o.waiting[std::min<qsizetype>(o.waiting.size(), WritesPerSlice) - 1].periodo;
    while (k < n && s.waiting[k].periodo <= reach) ++k;
    return k;
}

bool StoreBatch::goesFirst(const Store& a, const Store& b) {
    if (a.waiting.empty() || b.waiting.empty()) return !a.waiting.empty();
    const QDateTime &x = a.waiting.front().periodo, &y = b.waiting.front().periodo;
    if (x != y) return x < y;
    return a.refusing && !b.refusing;
}

void StoreBatch::waitOn(Store& s, Connection& c) {
    hook(s, c);
    if (!s.open) c.setOpenBatch([this] { commit(); });
}

void StoreBatch::noteRefusal(Store& s, const Connection& c, const AppError& e) {
    s.refusing = true;
    s.refusal = e;
    if (s.file.isEmpty()) s.file = QDir::toNativeSeparators(c.File());
}

void StoreBatch::refused(Store& s, Connection& c, const AppError& e) {
    outage_ = true;
    noteRefusal(s, c, e);
    if (closing_) return;
    // Anyone else's transaction on this file, or a statement of another connection to it, first
    // lets the waiting writes go: nothing stored may overtake them.
    waitOn(s, c);
    if (!retry_->Enabled()) {
        retry_->setInterval(RetryIntervalMs);
        retry_->setEnabled(true);
    }
    if (reported_) return;
    reported_ = true;
    segnala(conDettaglio(
        QStringLiteral("I dati dei periodi non possono essere scritti in %1: %2 Restano in memoria "
                       "e vengono scritti, nell'ordine, appena il file accetta di nuovo le scritture.")
            .arg(s.file, motivo(e)),
        e));
}

bool StoreBatch::writeWaiting(Store& s, Connection& c, int budgetMs, int busyTimeoutMs, bool first) {
    finish(s, c);
    if (s.waiting.empty()) return true;
    if (!c.isOpen() || c.inTransaction()) return false;  // closed, or someone else's transaction: later
    const qsizetype span = writable(s, first);
    if (span == 0) return true;  // behind the other database
    writing_ = true;
    QElapsedTimer elapsed;
    elapsed.start();

    // The oldest writes, each table's (or each tag's totals) together and in their order: a table's
    // pages are then written once for many periods. Whatever part of them is written, every table
    // keeps its oldest rows first.
    std::vector<PeriodWrite> writes(s.waiting.begin(), s.waiting.begin() + span);
    std::vector<bool> create(static_cast<size_t>(span), true);
    std::vector<qsizetype> order(static_cast<size_t>(span));
    for (qsizetype i = 0; i < span; ++i) {
        order[size_t(i)] = i;
        PeriodWrite& w = writes[size_t(i)];
        if (w.kind != PeriodWrite::Kind::Row) continue;
        // Into the tag's table under its present name; a tag no longer loaded keeps the table it
        // had, and a row whose table was dropped with its tag is not written.
        if (const Tag* tag = oTags().find(KeyID(w.idTag)))
            w.tabella = tag->Nome();
        else
            create[size_t(i)] = false;
    }
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const PeriodWrite& x = writes[size_t(a)];
        const PeriodWrite& y = writes[size_t(b)];
        if (x.idTag != y.idTag) return x.idTag < y.idTag;
        return x.tabella < y.tabella;
    });

    std::vector<bool> done(static_cast<size_t>(span), false);
    std::optional<AppError> refusal;
    {
        BusyTimeout wait(c, busyTimeoutMs);
        c.clearOpenBatch();
        try {
            c.Execute(QStringLiteral("BEGIN"));
            qsizetype tried = 0;
            for (const qsizetype i : order) {
                if (budgetMs >= 0 && tried++ > 0 && elapsed.elapsed() >= budgetMs) break;
                const PeriodWrite& w = writes[size_t(i)];
                try {
                    applyPeriodWrite(c, w, ultimoAgg_, create[size_t(i)]);
                } catch (const AppError& e) {
                    if (DbError::refusesWrites(e.Number())) throw;
                    // This write alone fails; it is dropped.
                    if (create[size_t(i)] || !DbError::missingTable(e.Number()))
                        showStandardErrorLater(proceduraDi(w), e);
                }
                done[size_t(i)] = true;
            }
        } catch (const AppError& e) {
            refusal = e;
        }
        // What was written before a refusal is kept, unless the database rolled it back.
        bool committed = false;
        if (c.inTransaction()) {
            try {
                c.Execute(QStringLiteral("COMMIT"));
                committed = true;
            } catch (const AppError& e) {
                rollback(c);
                refusal = e;
            }
        }
        if (!committed) std::fill(done.begin(), done.end(), false);
    }
    writing_ = false;

    qsizetype kept = 0;
    for (qsizetype i = 0; i < span; ++i) {
        if (done[size_t(i)]) {
            extendTo(storedUpTo_, s.waiting[size_t(i)].periodo);
            countWaiting(s, s.waiting[size_t(i)], -1);
            continue;
        }
        if (kept != i) s.waiting[size_t(kept)] = std::move(s.waiting[size_t(i)]);
        ++kept;
    }
    s.waiting.erase(s.waiting.begin() + kept, s.waiting.begin() + span);
    if (!refusal) {
        s.refusing = false;
        return true;
    }
    // A failed BEGIN or COMMIT counts as a refusal of the file, whatever its reason: the writes wait.
    noteRefusal(s, c, *refusal);
    if (!s.waiting.empty() && !closing_) c.setOpenBatch([this] { commit(); });
    return false;
}

void StoreBatch::tryWaiting() {
    if (!outage_ || writing_ || failedTry_) return;
    // One turn of the loop for both databases together.
    QElapsedTimer turn;
    turn.start();
    Store* order[] = {&dati_, &config_};
    if (goesFirst(config_, dati_)) std::swap(order[0], order[1]);
    for (Store* s : order) {
        if (s->waiting.empty() || !s->hooked) continue;
        const int budget = SliceBudgetMs - int(turn.elapsed());
        if (budget <= 0) break;
        if (!writeWaiting(*s, *s->hooked, budget, 0, s == order[0])) failedTry_ = true;
    }
    if (dati_.waiting.empty() && config_.waiting.empty()) {
        outageOver();
        return;
    }
    // More to write: the next slice as soon as the loop is free; after a refusal, at the next retry.
    retry_->setInterval(failedTry_ ? RetryIntervalMs : TimerService::MinimumPeriodMs);
    retry_->setEnabled(true);
}

void StoreBatch::retry() {
    failedTry_ = false;
    tryWaiting();
}

void StoreBatch::lastChance(Store& s, Connection& c) {
    // The connection is closing: whatever waits is tried once more, with the connection's own patience.
    s.hooked = nullptr;
    closing_ = true;
    if (c.isOpen()) {
        finish(s, c);
        while (!s.waiting.empty() && writeWaiting(s, c, -1, c.busyTimeout(), true)) {
        }
    }
    closing_ = false;
    c.clearOpenBatch();
    s.open = false;
    s.done.clear();
    s.doneUpTo = QDateTime();
    if (!s.waiting.empty()) {
        QSet<qint64> distinct;
        QDateTime da, a;
        for (const PeriodWrite& w : s.waiting) {
            countWaiting(s, w, -1);
            distinct.insert(w.periodo.toMSecsSinceEpoch());
            if (!da.isValid() || w.periodo < da) da = w.periodo;
            if (!a.isValid() || w.periodo > a) a = w.periodo;
        }
        const QString file = s.file.isEmpty() ? QDir::toNativeSeparators(c.File()) : s.file;
        QString text =
            QStringLiteral("Alla chiusura i dati di %1 non sono stati scritti in %2 e sono andati persi.")
                .arg(periodi(distinct.size(), da, a), file);
        if (s.refusal)
            text = conDettaglio(text + QLatin1Char(' ') + QStringLiteral("Causa: ") + motivo(*s.refusal),
                                *s.refusal);
        segnala(text);
        s.waiting.clear();
    }
    outageOver();
}

void StoreBatch::outageOver() {
    if (!outage_ || !dati_.waiting.empty() || !config_.waiting.empty()) return;
    outage_ = false;
    retry_->setEnabled(false);
    failedTry_ = false;
    reported_ = false;
    waitingPeriods_.clear();
    if (droppedPeriods_ > 0) {
        QStringList files;
        for (const Store* s : {&dati_, &config_})
            if (s->named) files << s->file;
        const QString which = files.size() == 1
                                  ? QStringLiteral("%1 ha").arg(files[0])
                                  : QStringLiteral("%1 e %2 hanno").arg(files.value(0), files.value(1));
        segnala(QStringLiteral(
                    "%1 rifiutato le scritture troppo a lungo: per non esaurire la memoria i dati di %2 "
                    "sono stati scartati.")
                    .arg(which, periodi(droppedPeriods_, droppedFrom_, droppedTo_)));
    }
    droppedPeriods_ = 0;
    droppedFrom_ = droppedTo_ = QDateTime();
    for (Store* s : {&dati_, &config_}) {
        if (s->hooked && !s->open) s->hooked->clearOpenBatch();
        s->named = false;
        s->refusing = false;
        s->refusal.reset();
        s->file.clear();
    }
}

void StoreBatch::forget(qint32 idTag) {
    ultimoAgg_.remove(idTag);
    std::erase_if(config_.waiting, [&](const PeriodWrite& w) {
        if (w.idTag != idTag) return false;
        countWaiting(config_, w, -1);
        return true;
    });
    outageOver();
}

void StoreBatch::endBurst() { commit(); }

void StoreBatch::commit() {
    timer_->setEnabled(false);
    // The store may have been closed meanwhile (a configuration closing): its last chance ran then.
    for (Store* s : {&dati_, &config_}) {
        if (!s->open) continue;
        if (s->hooked)
            finish(*s, *s->hooked);
        else
            s->open = false;
    }
    tryWaiting();
}
