#pragma once
// The built-in OPC server for trials and tests (ProgID "Vantrel.Simulatore.1"). Its values are
// functions of the process clock, so they move in real time in the program and in virtual time in
// tests. Hierarchical address space, "." between levels:
//   Impianto.Portate.{Vapore (t/h), Acqua (m3/h), Gas (m3/h)}
//   Impianto.Pressioni.{Linea1, Linea2} (bar)        Impianto.Temperature.{Mandata, Ritorno} (°C)
//   Impianto.Energia.{PotenzaAttiva (kW), ContatoreEnergia (kWh), ContatoreImpulsi}
//   Segnali.{Seno, Rampa, PasseggiataCasuale, Booleano, Stringa, Data, Vettore}
//   Tipi.{I1, UI1, I2, UI2, I4, UI4, INT, UINT, R4, R8, BOOL, BSTR, DATE}
//   Speciali.{SetPoint (writable), QualitaCattiva, FuoriScala, SoloScrittura}
//   Variabili.{I1, UI1, I2, UI2, I4, UI4, R4, R8, BOOL, BSTR, DATE} (writable, keep what is written)

#include <QHash>
#include <functional>
#include <optional>

#include "OpcServerBackend.h"

// The simulated plant itself, one per process (OpcServerRegistry::simulation()); each Connect to it
// gets its own SimulationBackend over this object.
class SimulationServer final : public QObject {
    Q_OBJECT
public:
    static inline const QString ProgID = QStringLiteral("Vantrel.Simulatore.1");

    SimulationServer();  // started at the current clock time

    QString progID() const { return ProgID; }
    QString vendorInfo() const;
    qint16 majorVersion() const { return 1; }
    qint16 minorVersion() const { return 0; }
    qint16 buildNumber() const { return 1; }
    QDateTime startTime() const { return start_; }
    qint32 serverState() const { return state_; }
    qint32 bandwidth() const { return bandwidth_; }
    // Asked by every Connect: 0 to accept, or the code the Connect fails with.
    qint32 acceptConnect();

    bool findItem(const QString& itemID, OpcItemDefinition* definition) const;
    // The reading at time `at` (one update reads all its items at one time), or at the clock.
    OpcReading read(const QString& itemID, const QDateTime& at);
    OpcReading read(const QString& itemID);
    qint32 write(const QString& itemID, const OpcVariant& value);

    qint32 organization() const { return 1; }
    QStringList branches(const QStringList& position) const;
    QStringList leaves(const QStringList& position) const;
    QString itemIDOf(const QStringList& position, const QString& name) const;

    // All item IDs in address-space order.
    QStringList itemIDs() const;

    // --- Controls for tests ---
    // Fixes an item's value and/or quality until cleared (the time stamp stays the clock's).
    void setValue(const QString& itemID, const OpcVariant& value);
    void setQuality(const QString& itemID, qint32 quality);
    void clearOverrides(const QString& itemID);
    // Sends the shutdown notice to every connected client.
    void sendShutdown(const QString& reason) { emit shutdownNotice(reason); }
    // The next Connect fails with this code (RPC server unavailable by default).
    void failNextConnect(qint32 code);
    void setServerState(qint32 state) { state_ = state; }
    void setBandwidth(qint32 percent) { bandwidth_ = percent; }

signals:
    void shutdownNotice(const QString& reason);

private:
    struct Item {
        OpcItemDefinition def;
        std::function<OpcReading(const QDateTime&, double secs)> source;
        bool wantsWholeSecond = false;  // source takes the reading time cut to whole seconds
    };
    void addTimed(const QString& id, qint16 type, std::function<OpcVariant(const QDateTime&)> value);
    void add(const QString& id, qint16 type, qint32 rights, double lo, double hi,
             std::function<OpcVariant(double secs)> value, qint32 quality = 192);
    double randomWalk(qint64 second);
    void setReadingTime(const QDateTime& at);
    QDateTime readingTime_;
    double readingSeconds_ = 0;
    QDateTime wholeSecond_;  // the reading time cut to whole seconds

    QDateTime start_;
    qint64 startSecond_;  // start_ in whole seconds since the epoch
    qint32 state_ = 1;
    qint32 bandwidth_ = 0;
    std::optional<qint32> failNext_;
    QVector<Item> items_;
    QHash<QString, qsizetype> index_;
    QHash<QString, OpcVariant> valueOverride_;
    QHash<QString, qint32> qualityOverride_;
    QHash<QString, OpcVariant> stored_;  // writable items: the last value written
    // Random walk cache: the value at walkSecond_.
    qint64 walkSecond_ = 0;
    double walkValue_ = 50.0;
};
