#pragma once
// One measured quantity of the open configuration (an OPC item scaled and compensated), or a
// virtual tag (a weighted sum of other tags). Every value and flag is computed when read.
//
// While enabled the tag samples on its own TimerSync every TCamp seconds; at each period boundary
// it stores the period's row in its measurement table and adds the period to its running totals
// (its row of Totalizzazioni). A virtual tag does so one tick after the boundary, from the period
// results of its parameter tags. Tags are found in oTags() by KeyID(ID_Tag) ("K" and the id).
//
// A failure to write the row or the totals never stops the ticks. A database that refuses writes
// (locked, a full or read-only disk) keeps them waiting in memory until it accepts them again
// (StoreBatch.h); a failure of the tag's own table skips that period's row (it counts as not
// recorded) and is reported once until a row of the tag is written again.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>
#include <vector>

class OPCItem;
class TimerSync;

class Tag : public QObject {
    Q_OBJECT
public:
    explicit Tag(QObject* parent = nullptr);
    ~Tag() override;  // disables the tag first

    // Virtual parameters: keys ("K" + id) and coefficients, elements 1..n; element 0 holds nothing.
    QStringList KeyTagVirtuali() const { return keyTagVirtuali_; }
    QVector<double> ParTagVirtuali() const { return parTagVirtuali_; }
    // Reloads the parameters of a virtual tag from its ParTagVirtuali rows and sets TCamp = 5.
    void AggiornaTagVirtuale();

    // Compensation tags and constants, index 1..3; another index throws AppError 9.
    qint32 TagComp(qint16 i) const;
    void setTagComp(qint16 i, qint32 id);
    double ConstComp(qint16 i) const;
    void setConstComp(qint16 i, double value);

    bool Enable() const;
    // true: brings the running totals up to date and starts sampling (the first period recorded is
    // the first complete one); false: clears the period results and stops. A tag whose row could
    // not be read completely does not start.
    void setEnable(bool on);
    // A virtual tag whose last period has closed but is not totalled yet (that happens one tick
    // after the boundary; or its parameters closed it and its own tick of that second has not come
    // yet) totals it now. Called at a stop while every parameter still runs: a parameter that stops
    // first would take the period's results with it.
    void totalPendingPeriod();
    // Set when a column of the tag's row that the measurement depends on could not be read (the
    // properties may not be the stored ones), cleared when the row reads completely.
    bool incompleteRow() const { return incompleteRow_; }
    void setIncompleteRow(bool v) { incompleteRow_ = v; }

    // Flags: out of line, above range, below range; _K also looks at the compensation tags.
    bool FL() const;
    bool FL_K() const;
    bool FRSup() const;
    bool FRSup_K() const;
    bool FRInf() const;
    bool FRInf_K() const;

    QString StrItemOPC() const { return strItemOPC_; }
    // Stores the item path "server\group\item" and binds the item.
    void setStrItemOPC(const QString& path);

    double Valore() const;     // scaled value
    double Valore_K() const;   // compensated value (virtual: the weighted sum)
    double ValoreOPC() const;  // raw value

    qint32 ID_Tag() const { return idTag_; }
    void setID_Tag(qint32 v) { idTag_ = v; }
    bool Virtuale() const { return virtuale_; }
    void setVirtuale(bool v) { virtuale_ = v; }
    qint32 FunzioneK() const { return funzioneK_; }
    void setFunzioneK(qint32 v) { funzioneK_ = v; }
    QString Nome() const { return nome_; }
    void setNome(const QString& v);
    QString Descrizione() const { return descrizione_; }
    void setDescrizione(const QString& v) { descrizione_ = v; }
    qint32 ID_Categoria() const { return idCategoria_; }
    void setID_Categoria(qint32 v) { idCategoria_ = v; }
    qint32 ID_UdM() const { return idUdM_; }
    void setID_UdM(qint32 v) { idUdM_ = v; }
    qint32 ID_UdMTot() const { return idUdMTot_; }
    void setID_UdMTot(qint32 v) { idUdMTot_ = v; }
    double FattoreUdM() const { return fattoreUdM_; }
    void setFattoreUdM(double v) { fattoreUdM_ = v; }
    double Min() const { return min_; }
    void setMin(double v) { min_ = v; }
    double Max() const { return max_; }
    void setMax(double v) { max_ = v; }
    double SMin() const { return sMin_; }
    void setSMin(double v) { sMin_ = v; }
    double SMax() const { return sMax_; }
    void setSMax(double v) { sMax_ = v; }
    bool Radice() const { return radice_; }
    void setRadice(bool v) { radice_ = v; }
    qint32 TCamp() const { return tCamp_; }
    void setTCamp(qint32 v) { tCamp_ = v; }

    // Results of the last completed period (kept until the next one closes or the tag is disabled).
    double Totalizzatore() const { return totalizzatore_; }
    bool StatoFL() const { return statoFL_; }
    bool StatoFRInf() const { return statoFRInf_; }
    bool StatoFRSup() const { return statoFRSup_; }
    double ValoreMedia() const { return valoreMedia_; }
    double MinPeriodo() const { return minPeriodo_; }
    double MaxPeriodo() const { return maxPeriodo_; }
    // End of the period whose results these are; invalid before the first period closes.
    QDateTime PeriodoChiuso() const { return periodoChiuso_; }

    // The bound item, or null (for the live views and tests).
    std::shared_ptr<OPCItem> ItemOPC() const { return itemOPC_; }

    // Changes of Nome of tags in a collection so far (a collection's index of names is then old).
    static quint64 nameChanges() { return nameChanges_; }

private:
    friend class Tags;
    struct Flags;
    void tmr_Timer(bool Campionare, bool EseguiMedia, const QDateTime& Tempo);
    void tickNonVirtuale(bool Campionare, bool EseguiMedia, const QDateTime& Tempo);
    void tickVirtuale(bool Campionare, bool EseguiMedia, const QDateTime& Tempo);
    void restartAccumulators();
    // The sampling interval in use: TCamp, or 1 s when TCamp is 0 or below (as the clock ticks).
    qint32 tCampEffettivo() const { return tCamp_ > 0 ? tCamp_ : 1; }
    // A failure of this tick, shown once the tick's state change is complete: a box runs a nested
    // event loop, and nothing may see the period half closed.
    void segnala(bool& shown, const QString& procedure, const class AppError& e);
    void mostraSegnalazioni();
    void appendRow(const QDateTime& Tempo);
    void TotalizzaPeriodo(const QDateTime& t);
    void InitTotalizzazione(const QDateTime& t);
    void TrovaItemOPC();
    double Compensa(double x) const;

    // Readings. flags() guards against a virtual tag that reaches itself through its parameters.
    Flags flags() const;
    Flags ownFlags() const;
    double rawValue(const Flags& own) const;
    double scaled(const Flags& own) const;
    double valoreK(const Flags& f) const;
    int numeroCompensazioni() const;
    Tag* parametro(int i) const;
    Tag* compensazione(int i) const;

    // Stored properties
    qint32 idTag_ = 0;
    bool virtuale_ = false;
    qint32 funzioneK_ = 0;
    QString nome_;
    bool inCollection_ = false;  // set by Tags::Add: a change of Nome is counted
    static inline quint64 nameChanges_ = 0;
    QString descrizione_;
    qint32 idCategoria_ = 0;
    qint32 idUdM_ = 0;
    qint32 idUdMTot_ = 0;
    double fattoreUdM_ = 0;
    QString strItemOPC_;
    double min_ = 0, max_ = 0, sMin_ = 0, sMax_ = 0;
    bool radice_ = false;
    qint32 tCamp_ = 0;
    qint32 tagComp_[3] = {0, 0, 0};
    double constComp_[3] = {0, 0, 0};
    bool incompleteRow_ = false;

    // Item and virtual parameters
    mutable std::shared_ptr<OPCItem> itemOPC_;  // dropped by a reading that fails
    bool bindingErrorShown_ = false;
    // This tag's own write failures shown and not yet followed by a write of its own that worked
    // (failures of a whole database are shown once for the database, see EngineState).
    bool erroreRigheSegnalato_ = false;
    bool erroreTotaliSegnalato_ = false;
    struct PendingBox;
    std::vector<PendingBox> pendingBoxes_;
    QStringList keyTagVirtuali_{QString()};
    QVector<double> parTagVirtuali_{0.0};

    // Period in progress
    double sommaPeriodo_ = 0;
    double minCorrente_ = 1E+300;
    double maxCorrente_ = -1E+300;
    bool flCorrente_ = false;
    bool frSupCorrente_ = false;
    bool frInfCorrente_ = false;
    bool totalizzaVirtuale_ = false;
    // The boundary of the period a virtual tag is about to total.
    QDateTime periodoVirtuale_;

    // Results of the last period
    double totalizzatore_ = 0;
    double valoreMedia_ = 0;
    double minPeriodo_ = 0;
    double maxPeriodo_ = 0;
    bool statoFL_ = false;
    bool statoFRInf_ = false;
    bool statoFRSup_ = false;

    // End of the last period this tag closed (its results are those of that period).
    QDateTime periodoChiuso_;

    TimerSync* tmr_;
};
