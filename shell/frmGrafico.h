#pragma once
// Chart window of one non-virtual tag: the stored period averages in two stacked line charts, the
// upper one over one chart interval from the chosen start, the lower one over the interval that
// follows. A point averages PassoEtichette stored periods and is drawn only when every one of them
// is stored and recorded in PeriodoTot; otherwise the line has a gap there. Start and interval are
// the process-wide DataGrafico and IntervalloGrafico, so the next chart starts where this one was.
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>
#include <functional>
#include <memory>

#include "Tag.h"

class QChart;
class QChartView;
class QComboBox;
class QDateEdit;
class QLineSeries;
class QPainter;
class QPushButton;
class Recordset;

// Stored periods averaged into one point: the fewest that keep a chart at no more than about 720
// points. Hours of the interval, period in seconds.
qint16 PassoEtichette(qint16 IntervalloGrafico, qint32 Periodo);
// Points of one chart.
qint16 NumeroPunti(qint16 IntervalloGrafico, qint32 Periodo);
// Divisions of the time axis for the interval; 0 for an interval the window does not handle.
int NumeroDivisioni(qint16 IntervalloGrafico);
// The chart's query: the end time and Valore of the tag's rows that have a PeriodoTot row with the
// identical end time, in time order, from the first parameter to the second (bound dates).
QString queryGrafico(const QString& NomeTag);
// Format of the time-axis labels for the interval (Qt date-time format); empty when not handled.
QString FormatoEtichette(qint16 IntervalloGrafico);

// What one chart shows.
struct DatiGrafico {
    QVector<double> valori;      // one per point (row 1 first); NaN for an empty point
    QVector<QString> etichette;  // first label row, one per point; most are empty
    QString etichettaRiga;       // second label row: "Nome: [ start ] - [ end ]"
};

class frmGrafico : public QWidget {
    Q_OBJECT
public:
    explicit frmGrafico(QWidget* parent = nullptr);
    ~frmGrafico() override;

    // Shows the chart of the tag (called by name by the main window).
    Q_INVOKABLE void AggiornaForm(Tag* tag);

    void cmbIntervallo_Change();
    void DTPicker_Change();
    void cmdAggiorna_Click();
    void cmdAvanti_Click();
    void cmdAvanti2_Click();
    void cmdIndietro_Click();
    void cmdIndietro2_Click();
    void cmdStampa_Click();

    // Draws both charts; a failure is shown in a message box.
    void AggiornaGrafico();
    // Prints both charts on one landscape page of the current printer (ShellState).
    void StampaGrafico();
    // The page of StampaGrafico on any paint device of width W and height H (device pixels),
    // resolution dpi.
    void disegnaPagina(QPainter& painter, int W, int H, int dpi) const;

    // Asks the printer before printing; true to print. Default: frmPrinterSetUp.
    void setSceltaStampante(std::function<bool(QWidget* parent)> f) { sceltaStampante_ = std::move(f); }

    Tag* tag() const { return m_Tag; }
    QString UdM() const { return m_UdM; }
    QDateTime Inizio() const { return m_Inizio; }
    qint16 Punti() const { return m_Punti; }
    qint16 Passo() const { return m_Passo; }
    const DatiGrafico& dati(int index) const { return dati_[index]; }
    QChart* chart(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Form_Resize();
    void sposta(int intervalli);
    void mostraInizio();
    QString UdMTag(const Tag& tag) const;
    void riempiIntervalli();
    struct Cursore;
    // The point whose first period ends at t, from the rows at the cursor on; p the period.
    bool CaricaDatiGrafico(Cursore& rs, const QDateTime& t, qint32 p, double& valore) const;
    void AggiornaLabel(int index, const QDateTime& start);

    QPointer<Tag> m_Tag;
    QString m_UdM;
    QDateTime m_Inizio;
    qint16 m_Punti = 0;
    qint16 m_Passo = 0;
    bool m_Pronto = false;
    DatiGrafico dati_[2];

    QWidget* barra_;
    QComboBox* cmbIntervallo_;
    QDateEdit* DTPicker_;
    QChartView* G_[2];
    std::function<bool(QWidget*)> sceltaStampante_;
};
