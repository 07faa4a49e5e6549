// Two days of sampling on the simulation server across the end of January: the rebuild from the
// stored periods gives back what the per-period updates kept, except where the two are meant to
// differ, which the test names and measures.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <cmath>
#include <map>

#include "DataStore.h"
#include "EngineWorld.h"
#include "SimulationServer.h"
#include "Tag.h"
#include "modPagine.h"

namespace {

// Two days of period rows are thousands of small commits: keep the temporary configuration in
// memory when the machine offers a memory file system.
class MemoryTempDir {
public:
    MemoryTempDir() : previous_(qgetenv("TMPDIR")) {
        if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) qputenv("TMPDIR", "/dev/shm");
    }
    ~MemoryTempDir() {
        if (previous_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previous_);
    }

private:
    QByteArray previous_;
};

class TotalsConsistency : public ::testing::Test {
protected:
    // Starts 2025-01-31 06:00 and stops at Adesso, 2025-02-02 02:00:20 (20 s after a period end,
    // so the virtual tag, which totalises 5 s after the end, is up to date too).
    TotalsConsistency() : w(at("2025-01-31 05:59:58")) {
        idA = w.addTagRow({.nome = "A", .item = "Impianto.Portate.Vapore", .tCamp = 5});
        idB = w.addTagRow({.nome = "B", .item = "Segnali.Rampa", .tCamp = 10});
        idV = w.addTagRow({.nome = "V", .virtuale = true});
        w.addParametro(idV, idA, 1.5, 1);
        w.addParametro(idV, idB, -0.5, 2);
        w.loadTags();
        w.start(30);

        const QString b = QStringLiteral("Segnali.Rampa");
        w.clock->advanceTo(at("2025-02-01 10:00:00"));
        w.set(b, 150);  // above range for half an hour
        w.clock->advanceTo(at("2025-02-01 10:30:00"));
        w.set(b, -10);  // below range for half an hour
        w.clock->advanceTo(at("2025-02-01 11:00:00"));
        w.set(b, 40, 0);  // bad quality (out of line) for an hour
        w.clock->advanceTo(at("2025-02-01 12:00:00"));
        w.sim().clearOverrides(b);
        w.clock->advanceTo(at("2025-02-01 13:00:10"));
        w.stop();  // an hour off line
        w.clock->advanceTo(at("2025-02-01 14:00:10"));
        w.start(30);
        w.clock->advanceTo(adesso);
    }

    const QDateTime adesso = at("2025-02-02 02:00:20");
    MemoryTempDir memory;
    EngineWorld w;
    qint32 idA = 0, idB = 0, idV = 0;
};


// Tags of their own: the rebuild gives back the per-period totals, within rounding.
// The virtual tag: one difference. In a period where one of its parameters is out of line, the
// per-period update adds the weighted values of the other parameters (the out-of-line one gives
// 0), while the rebuild counts the whole period as 0; the times agree (out of line only).
TEST_F(TotalsConsistency, RebuildGivesBackThePerPeriodTotals) {
    // The run produced what the comparison needs: flagged periods on 1 February.
    std::map<QDateTime, double> valoreA;
    for (const auto& r : w.rows(QStringLiteral("A"))) valoreA[r.data] = r.valore;
    int fl = 0, frInf = 0, frSup = 0;
    double difference = 0;
    for (const auto& r : w.rows(QStringLiteral("B"))) {
        fl += r.fl, frInf += r.frInf, frSup += r.frSup;
        if (r.fl && valoreA.count(r.data)) difference += 30 * 1.5 * valoreA[r.data];
    }
    EXPECT_EQ(fl, 120);
    EXPECT_EQ(frInf, 60);
    EXPECT_EQ(frSup, 60);
    ASSERT_GT(difference, 0);

    for (auto [nome, id] : {std::pair{"A", idA}, std::pair{"B", idB}, std::pair{"V", idV}}) {
        SCOPED_TRACE(nome);
        const TotalsRow perPeriod = *w.totals(id);
        ASSERT_GT(perPeriod.mese1, 0);
        ASSERT_NE(perPeriod.giornoPrec, 0);
        AggiornaTotalizzazione(w.tag(QString::fromLatin1(nome)), adesso);
        const TotalsRow rebuilt = *w.totals(id);
        expectSameTotals(perPeriod, rebuilt, id == idV ? difference : 0);
        // By design: the rebuild stamps its own time (the per-period update, the last period's).
        EXPECT_EQ(rebuilt.ultimoAgg, adesso);
        if (id != idA) {
            EXPECT_EQ(rebuilt.tempoFL, 3600);
            EXPECT_EQ(rebuilt.tempoFRSup, 1800);
            EXPECT_EQ(rebuilt.tempoFRInf, 1800);
        }
    }
    EXPECT_TRUE(w.messages->shown().isEmpty());
}

}  // namespace
