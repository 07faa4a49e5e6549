/*
 * Builds a running engine for a test out of real files. The constructor copies the two template
 * databases into a temporary folder, installs a DataStore that points at them, clears the OPC
 * client state and connects the simulation server with group G1. Tests then write Tag rows into
 * Configurazione and call loadTags before start, so the engine reads its tags as the program does.
 * The reading helpers return rows from Dati and Totalizzazioni for assertions. The destructor
 * undoes the setup in reverse order.
 */
#include "EngineWorld.h"

#include <gtest/gtest.h>

#include <QFile>
#include <cmath>

#include "DataStore.h"
#include "EngineState.h"
#include "KOPCServer.h"
#include "OPCGroup.h"
#include "OPCGroups.h"
#include "OPCItem.h"
#include "OPCItems.h"
#include "OPCServer.h"
#include "OpcClientState.h"
#include "OpcServerRegistry.h"
#include "PeriodoTot.h"
#include "Recordset.h"
#include "SimulationServer.h"
#include "Tag.h"
#include "Tags.h"

namespace {
// An empty optional becomes a null QVariant, so the INSERT stores NULL rather than zero.
QVariant opt(const std::optional<qint32>& v) { return v ? QVariant(*v) : QVariant(); }
QVariant opt(const std::optional<double>& v) { return v ? QVariant(*v) : QVariant(); }

// A read-only snapshot of SQL text on Configurazione.mdb.
std::unique_ptr<Recordset> queryConfig(const QString& sql, const QVariantList& parameters) {
    // The recordset is opened before it is returned, so the caller can read Field(0) at once.
    auto rs = std::make_unique<Recordset>();
    rs->setSource(DE().Configurazione(), SourceKind::Sql, sql, LockType::ReadOnly);
    rs->setParameters(parameters);
    rs->Open();
    return rs;
}
}  // namespace

EngineWorld::EngineWorld(const QDateTime& start, const QString& from) : clock(start) {
    // Without the temporary folder there is nowhere to put the copies, so construction fails.
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    for (const char* name : {"Configurazione.mdb", "Dati.mdb"}) {
        // An empty `from` selects the templates built next to the binaries. Otherwise the files
        // come from the given folder.
        const QString source =
            (from.isEmpty() ? QStringLiteral(VANTREL_BIN_DIR) : from) + QLatin1Char('/') + QLatin1String(name);
        const QString target = dir_.filePath(QLatin1String(name));
        // A missing source stops the test here instead of letting it run on a half-built store.
        if (!QFile::copy(source, target)) throw std::runtime_error("template missing");
        // The copy gets owner read and write, so the engine can write to it whatever permissions
        // the source file had.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
    auto store = std::make_unique<DataStore>();
    store->DE = std::make_unique<DataEnvironment>();
    store->DE->Configurazione().setFile(dir_.filePath(QStringLiteral("Configurazione.mdb")));
    store->DE->Dati().setFile(dir_.filePath(QStringLiteral("Dati.mdb")));
    // A simulated day commits the running totals thousands of times; with the rollback journal
    // each commit waits for the disk, which turns a day of virtual time into a minute of real time.
    // The log gives the same results without the wait.
    store->DE->Configurazione().setWriteAheadLog(true);
    // Dati.mdb gets its own Database, separate from the environment's Dati connection.
    store->dbDati = std::make_unique<Database>();
    store->dbDati->Open(dir_.filePath(QStringLiteral("Dati.mdb")));
    installDataStore(std::move(store));

    // State left by an earlier test is cleared before S1 is added, so the new server and its group
    // are the only ones present.
    resetOpcClientState();
    server_ = oServerOPC().Add(QStringLiteral("S1"));
    server_->S()->Connect(SimulationServer::ProgID);
    group_ = server_->S()->OPCGroups().Add(QStringLiteral("G1"));
}

// Engine state is reset first, then the group and server are released, then the OPC state is
// cleared. The store is closed and uninstalled last, after everything that might use it.
EngineWorld::~EngineWorld() {
    resetEngineState();
    group_.reset();
    server_.reset();
    resetOpcClientState();
    // The guard skips Close when no environment is installed.
    if (dataStore().DE) dataStore().DE->Close();
    installDataStore(nullptr);
}

SimulationServer& EngineWorld::sim() { return opcServerRegistry().simulation(); }

QString EngineWorld::pathOf(const QString& item) {
    return SimulationServer::ProgID + QStringLiteral("\\G1\\") + item;
}

void EngineWorld::set(const QString& item, double value, qint32 quality) {
    sim().setValue(item, OpcVariant::r8(value));
    sim().setQuality(item, quality);
}

qint32 EngineWorld::addTagRow(const TagRow& r) {
    // Only a real tag that names a simulation item and has no explicit path needs the item in G1.
    if (!r.virtuale && !r.item.isEmpty() && r.path.isEmpty()) {
        bool present = false;
        // A second tag on the same item ID reuses the existing item instead of adding a duplicate.
        for (const auto& i : group_->OPCItems().items()) present |= i->ItemID() == r.item;
        if (!present) group_->OPCItems().AddItem(r.item, group_->OPCItems().Count() + 1);
    }
    // Virtuale and SQR are stored as -1 or 0. A virtual tag gets a NULL StrItemOPC. Otherwise the
    // explicit path is used, or pathOf(item), e.g. "Impianto.Portate.Acqua" gives ProgID +
    // "\G1\Impianto.Portate.Acqua".
    DE().Configurazione().Execute(
        QStringLiteral(
            "INSERT INTO Tag (Nome, Descrizione, ID_Categoria, ID_UdM, ID_UdMTot, FattoreUdM, Virtuale, "
            "SQR, StrItemOPC, Min, Max, SMin, SMax, TCamp, FunzioneK, TagComp1, TagComp2, TagComp3, "
            "ConstComp1, ConstComp2, ConstComp3) VALUES (?, NULL, 1, 1, 1, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?)"),
        {r.nome, r.virtuale ? -1 : 0, r.radice ? -1 : 0, r.virtuale ? QVariant() : QVariant(r.path.isEmpty() ? pathOf(r.item) : r.path),
         r.min, r.max, r.smin, r.smax, r.tCamp, opt(r.funzioneK), opt(r.tagComp[0]), opt(r.tagComp[1]),
         opt(r.tagComp[2]), opt(r.constComp[0]), opt(r.constComp[1]), opt(r.constComp[2])});
    // The new ID_Tag is read back by Nome, so each test should give its tags distinct names.
    auto rs = queryConfig(QStringLiteral("SELECT ID_Tag FROM Tag WHERE Nome = ?"), {r.nome});
    return rs->Field(0).toInt();
}

void EngineWorld::addParametro(qint32 virtualId, qint32 parId, double coefficient, qint16 numero) {
    DE().Configurazione().Execute(
        QStringLiteral(
            "INSERT INTO ParTagVirtuali (ID_Tag, ID_TagPar, Parametro, Numero) VALUES (?, ?, ?, ?)"),
        {virtualId, parId, coefficient, numero});
}

void EngineWorld::loadTags() {
    // This walks the engine's own rsTag recordset from first row to Eof, adding each record to
    // oTags.
    Recordset& rs = DE().rsTag();
    rs.Open();
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) oTags().AddTagRecord(rs);
    rs.Close();
}

Tag& EngineWorld::tag(const QString& nome) {
    for (const auto& e : oTags())
        if (e.tag->Nome() == nome) return *e.tag;
    throw std::runtime_error("no such tag");
}

void EngineWorld::start(qint32 periodo) {
    // The interval is set before the recorder is enabled, so the first period is armed with it.
    oPeriodoTot().Intervallo = periodo;
    oPeriodoTot().setEnable(true);
    for (const auto& e : oTags()) e.tag->setEnable(true);
}

void EngineWorld::stop() {
    oPeriodoTot().setEnable(false);
    for (const auto& e : oTags()) e.tag->setEnable(false);
}

std::vector<MeasurementRow> EngineWorld::rows(const QString& table) {
    std::vector<MeasurementRow> out;
    // The table name is quoted because each tag has its own table. Ordering by rowid returns rows
    // in the order they were written.
    auto rs =
        dbDati().OpenQuery(QStringLiteral("SELECT * FROM \"") + table + QStringLiteral("\" ORDER BY rowid"));
    for (; !rs->Eof(); rs->MoveNext())
        out.push_back({rs->Field("Data").toDateTime(), rs->Field("Valore").toDouble(),
                       rs->Field("Min").toDouble(), rs->Field("Max").toDouble(), rs->Field("FL").toInt() != 0,
                       rs->Field("FRInf").toInt() != 0, rs->Field("FRSup").toInt() != 0});
    return out;
}

std::vector<QDateTime> EngineWorld::periodRows(std::vector<qint32>* ttot) {
    std::vector<QDateTime> out;
    // PeriodoTot only exists after the recorder has been enabled, so before that the result is
    // empty.
    if (!dbDati().TableExists(QStringLiteral("PeriodoTot"))) return out;
    auto rs = dbDati().OpenQuery(QStringLiteral("SELECT * FROM PeriodoTot ORDER BY rowid"));
    for (; !rs->Eof(); rs->MoveNext()) {
        out.push_back(rs->Field("Data").toDateTime());
        // The period lengths are collected only when the caller passes a vector.
        if (ttot) ttot->push_back(rs->Field("TTot").toInt());
    }
    return out;
}

std::optional<TotalsRow> EngineWorld::totals(qint32 idTag) {
    auto rs = queryConfig(QStringLiteral("SELECT * FROM Totalizzazioni WHERE ID_Tag = ?"), {idTag});
    // A tag that has never been totalized has no row here.
    if (rs->Eof()) return std::nullopt;
    auto d = [&](const char* c) { return rs->Field(QString::fromLatin1(c)).toDouble(); };
    auto n = [&](const char* c) { return rs->Field(QString::fromLatin1(c)).toLongLong(); };
    return TotalsRow{rs->Field("UltimoAgg").toDateTime(),
                     d("Valore"),
                     d("Totalizzazione"),
                     d("TotInizioGiornoCorr"),
                     d("GiornoPrec"),
                     d("Mese1"),
                     d("Mese2"),
                     n("TempoTotale"),
                     n("TempoFL"),
                     n("TempoFRInf"),
                     n("TempoFRSup")};
}

void EngineWorld::writeTotals(qint32 idTag, const TotalsRow& r) {
    // Writing a row means deleting any existing row for the tag and then inserting, so at most one
    // row per tag remains.
    DE().Configurazione().Execute(QStringLiteral("DELETE FROM Totalizzazioni WHERE ID_Tag = ?"), {idTag});
    DE().Configurazione().Execute(
        QStringLiteral(
            "INSERT INTO Totalizzazioni (ID_Tag, UltimoAgg, Valore, Totalizzazione, TotInizioGiornoCorr, "
            "GiornoPrec, Mese1, Mese2, TempoTotale, TempoFL, TempoFRInf, TempoFRSup) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {idTag, r.ultimoAgg, r.valore, r.totalizzazione, r.totInizioGiornoCorr, r.giornoPrec, r.mese1,
         r.mese2, r.tempoTotale, r.tempoFL, r.tempoFRInf, r.tempoFRSup});
}

void expectSameTotals(const TotalsRow& expected, const TotalsRow& actual, double volumeDifference) {
    // The tolerance is 1e-6 absolute or 1e-9 of the expected value, whichever is larger. For an
    // expected total of 1e6 that allows a difference of 1e-3.
    auto near = [](double a, double b) { return std::abs(a - b) <= std::max(1e-6, 1e-9 * std::abs(a)); };
    // volumeDifference is added to the actual total, the start-of-day total and the previous day's
    // value. Mese1 and Mese2 are compared as they stand.
    EXPECT_PRED2(near, expected.totalizzazione, actual.totalizzazione + volumeDifference);
    EXPECT_PRED2(near, expected.totInizioGiornoCorr, actual.totInizioGiornoCorr + volumeDifference);
    EXPECT_PRED2(near, expected.giornoPrec, actual.giornoPrec + volumeDifference);
    EXPECT_PRED2(near, expected.mese1, actual.mese1);
    EXPECT_PRED2(near, expected.mese2, actual.mese2);
    EXPECT_EQ(expected.tempoTotale, actual.tempoTotale);
    EXPECT_EQ(expected.tempoFL, actual.tempoFL);
    EXPECT_EQ(expected.tempoFRInf, actual.tempoFRInf);
    EXPECT_EQ(expected.tempoFRSup, actual.tempoFRSup);
}
