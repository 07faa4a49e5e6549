#pragma once
// A running engine for tests: virtual clock, scripted message boxes, a temporary configuration
// folder made from the template databases, the simulation server connected with one group, and
// the engine's recorder and tags. Tag rows are written to Configurazione.mdb and loaded as the
// program loads them.

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

#include "EngineTestSupport.h"
#include "OpcVariant.h"
#include "ScriptedMessageService.h"
#include "TestSupport.h"

class KOPCServer;
class OPCGroup;
class SimulationServer;
class Tag;

struct TagRow {
    QString nome;
    bool virtuale = false;
    QString item;  // simulation item ID; the path becomes "Vantrel.Simulatore.1\G1\" + item
    double min = 0, max = 100, smin = 0, smax = 100;
    bool radice = false;
    qint32 tCamp = 5;
    std::optional<qint32> funzioneK;
    std::optional<qint32> tagComp[3];
    std::optional<double> constComp[3];
    QString path;  // the whole item path, for an item of another server than the simulation's group
};

struct MeasurementRow {
    QDateTime data;
    double valore, min, max;
    bool fl, frInf, frSup;
};

struct TotalsRow {
    QDateTime ultimoAgg;
    double valore, totalizzazione, totInizioGiornoCorr, giornoPrec, mese1, mese2;
    qint64 tempoTotale, tempoFL, tempoFRInf, tempoFRSup;
};

// The totals and times of two rows agree (totals within rounding). volumeDifference is what
// `actual` is known to lack in the day's and month's volume.
void expectSameTotals(const TotalsRow& expected, const TotalsRow& actual, double volumeDifference = 0);

class EngineWorld {
public:
    // The configuration's databases are copies of the templates, or of the two files in `from`.
    explicit EngineWorld(const QDateTime& start, const QString& from = {});
    ~EngineWorld();
    EngineWorld(const EngineWorld&) = delete;
    EngineWorld& operator=(const EngineWorld&) = delete;

    VirtualClock clock;
    ScopedScriptedMessages messages;

    QString folder() const { return dir_.path(); }
    SimulationServer& sim();
    std::shared_ptr<KOPCServer> server() const { return server_; }
    std::shared_ptr<OPCGroup> group() const { return group_; }
    static QString pathOf(const QString& item);

    // Fixes an item's value (and quality) from now on; the group's next update reads it.
    void set(const QString& item, double value, qint32 quality = 192);

    // A row of table Tag (and the item in the group); returns its ID_Tag.
    qint32 addTagRow(const TagRow& row);
    void addParametro(qint32 virtualId, qint32 parId, double coefficient, qint16 numero);
    // Loads every row of table Tag into oTags (as the configuration's opening does).
    void loadTags();
    Tag& tag(const QString& nome);
    // Sets the recorder's period, enables it, then every tag.
    void start(qint32 periodo = 30);
    // Disables the recorder, then the tags.
    void stop();

    std::vector<MeasurementRow> rows(const QString& table);
    std::vector<QDateTime> periodRows(std::vector<qint32>* ttot = nullptr);
    std::optional<TotalsRow> totals(qint32 idTag);
    void writeTotals(qint32 idTag, const TotalsRow& row);

private:
    QTemporaryDir dir_;
    std::shared_ptr<KOPCServer> server_;
    std::shared_ptr<OPCGroup> group_;
};
