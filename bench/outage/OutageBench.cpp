// A long outage of the store on virtual time: 2,000 tags sampling every second with a 10-second
// period write to a configuration folder made from the template databases. Two runs:
//
//   bench_outage [tags] [outage minutes] [period seconds]
//     After three minutes another connection holds a write lock on both Dati.mdb and
//     Configurazione.mdb for 30 minutes, within the bound of the writes kept in memory. Prints the
//     writes that waited, the memory they took, the longest second while they waited, the longest
//     10 ms step of the clock while they were written back and how long that took.
//
//   bench_outage --past-bound [tags] [minutes past the bound] [period seconds] [bound]
//     After three minutes Dati.mdb is locked alone until its writes reach the bound of the writes
//     kept in memory (800,000 by default), then Configurazione.mdb too for 10 minutes: periods are
//     dropped at every boundary. Prints the longest tick (a tag's or the recorder's, with its writes
//     and what they drop), the longest handler of the store's own timers, and the seconds with a
//     period boundary (longest and mean), under the bound and past it, and the resident memory at
//     the bound and its peak past it.
//
// Both then release the files, write back, and check every period: each tag's rows against
// PeriodoTot's, each tag's TempoTotale against PeriodoTot's rows, nothing left waiting, and in the
// first run no period missing. Exits with 1 when a check fails.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>
#include <unordered_map>

#include "DataStore.h"
#include "EnginePlant.h"
#include "EngineState.h"
#include "OpcClientState.h"
#include "PeriodoTot.h"
#include "Recordset.h"
#include "StoreBatch.h"
#include "Tag.h"
#include "Tags.h"
#include "TimerService.h"
#include "TimerSync.h"
#include "VirtualTimerService.h"
#include "objTimer.h"

namespace {

const QStringList kItems = {"Impianto.Portate.Vapore",
                              "Impianto.Portate.Acqua",
                              "Impianto.Portate.Gas",
                              "Impianto.Pressioni.Linea1",
                              "Impianto.Temperature.Mandata",
                              "Segnali.Seno",
                              "Segnali.Rampa",
                              "Tipi.R8"};

qint64 scalar(Connection& c, const QString& sql) {
    Recordset rs;
    rs.setSource(c, SourceKind::Sql, sql, LockType::ReadOnly);
    rs.Open();
    return rs.Field(0).toLongLong();
}

qsizetype waiting() { return storeBatch().waitingDati() + storeBatch().waitingConfigurazione(); }

// The timer service of the virtual clock with every handler timed: the ticks of the tags and of the
// recorder, each with its writes, apart from the store's own timers (the commit of a burst, the
// retry of the writes waiting).
class TimedTicks final : public TimerService {
public:
    explicit TimedTicks(const QDateTime& start) : clock_(start) { self_ = this; }
    ~TimedTicks() override { self_ = nullptr; }

    VirtualTimerService& clock() { return clock_; }
    // The longest tick and the longest other handler since the last restart, in milliseconds.
    double longestTickMs() const { return longest_[0]; }
    double longestOtherMs() const { return longest_[1]; }
    void restart() { longest_[0] = longest_[1] = 0; }

    QDateTime localTime() const override { return clock_.localTime(); }
    qint64 currentMSecsSinceEpoch() const override { return clock_.currentMSecsSinceEpoch(); }
    quint32 setTimer(quint32 id, qint32 periodMs, TimerProc proc) override {
        const quint32 started = clock_.setTimer(id, periodMs, &TimedTicks::fire);
        if (started != 0) procs_[started] = proc;
        return started;
    }
    bool killTimer(quint32 id) override { return clock_.killTimer(id); }
    void doEvents() override { clock_.doEvents(); }

private:
    static void fire(quint32 id) {
        const objTimer* timer = ElencoTimer::Find(id);
        const bool tick = timer && qobject_cast<const TimerSync*>(timer->parent());
        const auto t0 = std::chrono::steady_clock::now();
        self_->procs_.at(id)(id);
        double& longest = self_->longest_[tick ? 0 : 1];
        longest = std::max(
            longest,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }

    static inline TimedTicks* self_ = nullptr;
    VirtualTimerService clock_;
    std::unordered_map<quint32, TimerProc> procs_;
    double longest_[2] = {0, 0};
};

// The longest and the mean of a set of timed steps.
struct Steps {
    double longest = 0, total = 0;
    int count = 0;
    void add(double ms) {
        longest = std::max(longest, ms);
        total += ms;
        ++count;
    }
    double mean() const { return count > 0 ? total / count : 0; }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool pastBound = args.removeAll(QStringLiteral("--past-bound")) > 0;
    const int tags = args.value(0, QStringLiteral("2000")).toInt();
    const int outageMinutes = args.value(1, pastBound ? QStringLiteral("10") : QStringLiteral("30")).toInt();
    const int period = args.value(2, QStringLiteral("10")).toInt();

    const QDateTime start = QDateTime(QDate(2027, 1, 11), QTime(9, 59, 0));
    auto owned = std::make_unique<TimedTicks>(start);
    TimedTicks& ticks = *owned;
    VirtualTimerService& clock = ticks.clock();
    installTimerService(std::move(owned));

    QTemporaryDir dir;
    bench::installStore(dir, false);
    bench::connectSimulation(tags, kItems);
    Connection& config = DE().Configurazione();
    config.Execute(QStringLiteral("BEGIN"));
    bench::addTagRows(tags, kItems, 0);
    config.Execute(QStringLiteral("COMMIT"));
    Recordset& rs = DE().rsTag();
    rs.Open();
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) oTags().AddTagRecord(rs);
    rs.Close();
    if (args.size() > 3) storeBatch().setWaitingLimit(args[3].toLongLong());
    const qsizetype bound = storeBatch().waitingLimit();
    oPeriodoTot().Intervallo = period;
    oPeriodoTot().setEnable(true);
    for (const auto& e : oTags()) e.tag->setEnable(true);

    // Runs the clock in steps of stepMs until t or until stop says so; each step's time in
    // milliseconds goes to `each` with whether it holds the ticks of a period boundary. Returns the
    // longest.
    auto runTo = [&](const QDateTime& t, const std::function<bool()>& stop = {}, int stepMs = 1000,
                     const std::function<void(double, bool)>& each = {}) {
        double longest = 0;
        while (clock.localTime() < t && !(stop && stop())) {
            const QDateTime from = clock.localTime();
            const auto t0 = std::chrono::steady_clock::now();
            clock.advanceTo(from.addMSecs(stepMs));
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            longest = std::max(longest, ms);
            // The ticks of a boundary come just after its second.
            if (each) each(ms, from.time().msec() == 0 && from.toSecsSinceEpoch() % period == 0);
        }
        return longest;
    };

    const QDateTime outageFrom = start.addSecs(180);
    runTo(outageFrom);
    const long rssBefore = bench::statusKb("VmRSS:");
    Connection lockDati, lockConfig;
    lockDati.setFile(dir.filePath(QStringLiteral("Dati.mdb")));
    lockConfig.setFile(dir.filePath(QStringLiteral("Configurazione.mdb")));
    lockDati.Execute(QStringLiteral("BEGIN IMMEDIATE"));

    double longestWaiting = 0, cpuOutage = 0;
    double longestTick[2] = {0, 0}, longestOther[2] = {0, 0};  // under the bound, past it
    Steps underBound, past;
    long rssAtBound = 0, peakPastBound = 0;
    QDateTime boundAt;
    if (pastBound) {
        // Dati.mdb alone until a period boundary drops as many writes as it adds (the bound is
        // reached), then both files.
        qsizetype before = waiting();
        bool reached = false;
        ticks.restart();
        runTo(
            outageFrom.addDays(7), [&] { return reached; }, 1000,
            [&](double ms, bool boundary) {
                if (boundary) {
                    reached = waiting() <= before;
                    (reached ? past : underBound).add(ms);
                }
                before = waiting();
            });
        boundAt = clock.localTime();
        longestTick[0] = ticks.longestTickMs();
        longestOther[0] = ticks.longestOtherMs();
        ticks.restart();
        rssAtBound = bench::statusKb("VmRSS:");
        bench::restartPeak();
        lockConfig.Execute(QStringLiteral("BEGIN IMMEDIATE"));
        runTo(boundAt.addSecs(outageMinutes * 60), {}, 1000, [&](double ms, bool boundary) {
            if (boundary) past.add(ms);
        });
        peakPastBound = bench::statusKb("VmHWM:");
        longestTick[1] = ticks.longestTickMs();
        longestOther[1] = ticks.longestOtherMs();
    } else {
        lockConfig.Execute(QStringLiteral("BEGIN IMMEDIATE"));
        const double cpuOutage0 = bench::cpuSeconds();
        longestWaiting = runTo(outageFrom.addSecs(outageMinutes * 60));
        cpuOutage = bench::cpuSeconds() - cpuOutage0;
    }
    const qsizetype waitingDati = storeBatch().waitingDati(),
                    waitingConfig = storeBatch().waitingConfigurazione();
    const long rssWaiting = bench::statusKb("VmRSS:");
    lockDati.Execute(QStringLiteral("COMMIT"));
    lockConfig.Execute(QStringLiteral("COMMIT"));
    lockDati.Close();
    lockConfig.Close();

    const QDateTime drainFrom = clock.localTime();
    const double cpuDrain0 = bench::cpuSeconds();
    const auto drainReal0 = std::chrono::steady_clock::now();
    // In steps of the loop's shortest timer: one slice of the writing back per step at most.
    const double longestDrain = runTo(
        drainFrom.addSecs(600), [] { return waiting() == 0; }, TimerService::MinimumPeriodMs);
    const double drainReal =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - drainReal0).count();
    const double cpuDrain = bench::cpuSeconds() - cpuDrain0;
    const qint64 drainMs = drainFrom.msecsTo(clock.localTime());
    const qsizetype leftWaiting = waiting();
    // Past the next period and its totals, then a check of every period.
    runTo(clock.localTime().addSecs(2 * period));
    for (const auto& e : oTags()) e.tag->setEnable(false);
    oPeriodoTot().setEnable(false);

    Connection& dati = dbDati().connection();
    const qint64 periods = scalar(dati, QStringLiteral("SELECT COUNT(*) FROM PeriodoTot"));
    const qint64 span =
        scalar(dati, QStringLiteral("SELECT (MAX(Data) - MIN(Data)) / %1 + 1 FROM PeriodoTot").arg(period));
    int rowsDisagree = 0, totalsDisagree = 0;
    for (int n = 1; n <= tags; ++n) {
        const QString t = QStringLiteral("T%1").arg(n);
        const qint64 missing = scalar(
            dati, QStringLiteral(
                      "SELECT (SELECT COUNT(*) FROM PeriodoTot WHERE Data NOT IN (SELECT Data FROM %1)) + "
                      "(SELECT COUNT(*) FROM %1 WHERE Data NOT IN (SELECT Data FROM PeriodoTot)) + "
                      "(SELECT COUNT(*) FROM %1) - (SELECT COUNT(*) FROM PeriodoTot)")
                      .arg(t));
        if (missing != 0) ++rowsDisagree;
        const qint64 tempo =
            scalar(config, QStringLiteral("SELECT TempoTotale FROM Totalizzazioni WHERE ID_Tag = %1").arg(n));
        if (tempo != periods * period) ++totalsDisagree;
    }

    if (pastBound) {
        std::printf(
            "tags %d, TCamp 1 s, period %d s, bound %lld writes; Dati.mdb locked alone until the bound was "
            "reached (%s, after %lld minutes), then Configurazione.mdb too for %d minutes\n",
            tags, period, static_cast<long long>(bound), qPrintable(boundAt.time().toString()),
            static_cast<long long>(outageFrom.secsTo(boundAt) / 60), outageMinutes);
        std::printf(
            "writes waiting at the end of the outage: %lld for Dati.mdb, %lld for Configurazione.mdb\n",
            static_cast<long long>(waitingDati), static_cast<long long>(waitingConfig));
        std::printf(
            "longest tick of a tag or the recorder, with its writes: under the bound %.2f ms, past the "
            "bound %.2f ms; longest of the store's own timers: %.2f ms, %.2f ms\n",
            longestTick[0], longestTick[1], longestOther[0], longestOther[1]);
        std::printf(
            "seconds with a period boundary: under the bound longest %.2f ms, mean %.2f ms; past the "
            "bound longest %.2f ms, mean %.2f ms\n",
            underBound.longest, underBound.mean(), past.longest, past.mean());
        std::printf(
            "resident memory: %ld kB before the outage, %ld kB at the bound (+%ld kB), peak past the "
            "bound %ld kB (+%ld kB over the bound's), %ld kB at the end of the outage\n",
            rssBefore, rssAtBound, rssAtBound - rssBefore, peakPastBound, peakPastBound - rssAtBound,
            rssWaiting);
    } else {
        std::printf(
            "tags %d, TCamp 1 s, period %d s; Dati.mdb and Configurazione.mdb locked for %d minutes\n", tags,
            period, outageMinutes);
        std::printf(
            "writes waiting at the end of the outage: %lld for Dati.mdb, %lld for Configurazione.mdb\n",
            static_cast<long long>(waitingDati), static_cast<long long>(waitingConfig));
        std::printf("resident memory: %ld kB before the outage, %ld kB at its end (+%ld kB), peak %ld kB\n",
                    rssBefore, rssWaiting, rssWaiting - rssBefore, bench::statusKb("VmHWM:"));
        std::printf("while waiting: CPU %.2f s for %d simulated minutes, longest second %.1f ms\n", cpuOutage,
                    outageMinutes, longestWaiting);
    }
    std::printf(
        "writing back: %.2f s of real time, %lld ms simulated, CPU %.2f s, longest turn of the loop %.1f "
        "ms; writes left waiting: %lld\n",
        drainReal, static_cast<long long>(drainMs), cpuDrain, longestDrain,
        static_cast<long long>(leftWaiting));
    std::printf(
        "PeriodoTot rows %lld of %lld periods in the span; tags whose rows differ from PeriodoTot's: %d; "
        "tags whose TempoTotale differs from the periods: %d\n",
        static_cast<long long>(periods), static_cast<long long>(span), rowsDisagree, totalsDisagree);

    QStringList failed;
    if (rowsDisagree > 0) failed << QStringLiteral("rows differ from PeriodoTot's");
    if (totalsDisagree > 0) failed << QStringLiteral("TempoTotale differs from the periods");
    if (leftWaiting > 0) failed << QStringLiteral("writes left waiting");
    if (!pastBound && periods != span) failed << QStringLiteral("periods missing within the bound");
    if (!failed.isEmpty())
        std::fprintf(stderr, "check failed: %s\n", qPrintable(failed.join(QStringLiteral("; "))));

    resetEngineState();
    resetOpcClientState();
    DE().Close();
    installDataStore(nullptr);
    return failed.isEmpty() ? 0 : 1;
}
