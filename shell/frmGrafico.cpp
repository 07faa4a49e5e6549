/*
 * Draws and prints one tag's stored values as two stacked charts that cover consecutive chart
 * intervals. The free functions turn the interval hours and the period length into the number of
 * points and the periods per point. AggiornaForm loads the tag's unit and the interval list. After
 * that, every control change ends in AggiornaGrafico: it runs one query over both intervals, walks
 * the rows once through a Cursore and CaricaDatiGrafico to fill dati_, labels the axes with
 * AggiornaLabel, and rebuilds each chart with costruisciGrafico. Printing rebuilds fresh charts
 * from the same dati_, so the page shows what was last drawn.
 */
#include "frmGrafico.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QStyle>
#include <QValueAxis>
#include <cmath>
#include <limits>

#include "AppError.h"
#include "DataStore.h"
#include "DbError.h"
#include "EngineState.h"
#include "KvByte.h"
#include "MessageService.h"
#include "PeriodoTot.h"
#include "RowCursor.h"
#include "ShellIcons.h"
#include "ShellState.h"
#include "SqlNames.h"
#include "WindowTotals.h"
#include "frmPrinterSetUp.h"
#include "modADODB.h"
#include "modUtilityFile.h"

namespace {

// Whole number nearest to x, halves to the even one.
qint64 arrotonda(double x) { return qint64(std::nearbyint(x)); }

struct Intervallo {
    qint16 ore;
    const char* formato;
    int divisioni;
};
// One entry per chart interval the window handles, in hours. Each entry gives the label format and
// the number of axis divisions. For example, 24 hours gives 6 divisions of 4 hours each, and 168
// gives 7 divisions of one day.
constexpr Intervallo kIntervalli[] = {
    {6, "hh.mm", 12},     {12, "hh.mm", 12},     {24, "hh.mm", 6},      {48, "hh.mm", 8},
    {96, "dd/MM/yy", 4},  {168, "dd/MM/yy", 7},  {360, "dd/MM/yy", 5},
};
// Exact match only. Hours that are not in the table give null, which the callers turn into 0
// divisions or an empty format.
const Intervallo* intervallo(qint16 ore) {
    for (const Intervallo& i : kIntervalli)
        if (i.ore == ore) return &i;
    return nullptr;
}

// Dates in the labels name months in the program's language.
QString dataEstesa(const QDateTime& d) {
    return QLocale(QLocale::Italian, QLocale::Italy).toString(d, QStringLiteral("d MMMM yyyy hh.mm"));
}

// Hours added on the wall clock (a chart that starts at midnight keeps starting at midnight across
// a change of daylight-saving time).
QDateTime aggiungiOre(const QDateTime& d, qint64 ore) {
    // The time is treated as UTC only so that addSecs counts plain clock hours. The result is then
    // read back as local time, so 00.00 plus 24 hours is 00.00 of the next day even on a 23-hour
    // day.
    const QDateTime naive = QDateTime(d.date(), d.time(), Qt::UTC).addSecs(ore * 3600);
    return QDateTime(naive.date(), naive.time());
}

// Shows the busy cursor for the lifetime of the object, so it is restored on every return and
// every throw.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QFont fontGrafico(bool bold) {
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(10);
    f.setBold(bold);
    return f;
}

// Fills a chart with one tag's points: one line series per run of consecutive points (so an empty
// point leaves a gap), the time axis with the labels of the rows, the value axes SMin..SMax.
void costruisciGrafico(QChart* chart, const DatiGrafico& d, double minimo, double massimo, const QString& udm) {
    // Removes every series, but the axes are kept and reused.
    chart->removeAllSeries();
    const int punti = d.valori.size();

    // The axes are made once and kept: a removed axis stays drawn until the event loop deletes it.
    auto* asseX = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Horizontal).value(0));
    if (!asseX) {
        asseX = new QCategoryAxis;
        asseX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        asseX->setLabelsFont(fontGrafico(true));
        asseX->setTitleFont(fontGrafico(true));
        asseX->setStartValue(0);
        asseX->setGridLineVisible(true);
        chart->addAxis(asseX, Qt::AlignBottom);
    }
    // The axis is kept between draws, so the old labels must be removed before the new ones go in.
    for (const QString& l : asseX->categoriesLabels()) asseX->remove(l);
    asseX->setTitleText(d.etichettaRiga);
    // With fewer than 2 points the range is still 1 to 2, so the axis never has zero width.
    asseX->setRange(1, std::max(punti, 2));
    // The axis wants distinct labels; the same time can come twice (00.00 of two days), so a
    // repeat gets zero-width marks that do not show.
    QHash<QString, int> usate;
    for (int r = 0; r < d.etichette.size(); ++r) {
        const QString& e = d.etichette[r];
        if (e.isEmpty()) continue;
        // The post-increment yields how many times the label was seen before. With a 48-hour
        // interval starting at midnight, "00.00" appears at divisions 0 and 4, and the second one
        // gets one invisible mark appended.
        const int n = usate[e]++;
        asseX->append(e + QString(n, QChar(0x200B)), r + 1);
    }

    // The negated comparison also catches a NaN limit. Equal limits of 5 and 5 become 5 to 6.
    if (!(massimo > minimo)) massimo = minimo + 1;  // a range the axis can draw
    QValueAxis* assiY[2];
    // Two vertical axes with the same range, on the left and the right. Only the left one gets the
    // unit title, and the series are attached only to the left one.
    for (int i = 0; i < 2; ++i) {
        auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(i));
        if (!y) {
            y = new QValueAxis;
            y->setTickCount(6);
            y->setMinorTickCount(1);
            y->setLabelsFont(fontGrafico(false));
            y->setTitleFont(fontGrafico(false));
            chart->addAxis(y, i == 0 ? Qt::AlignLeft : Qt::AlignRight);
        }
        y->setRange(minimo, massimo);
        if (i == 0) y->setTitleText(udm);
        assiY[i] = y;
    }

    QPen pen(QColor(0, 70, 180));
    pen.setWidthF(1.5);
    QList<QPointF> tratto;
    // Turns the run of points collected so far into its own series and starts a new run. An empty
    // run adds nothing.
    auto chiudiTratto = [&] {
        if (tratto.isEmpty()) return;
        auto* s = new QLineSeries;
        s->setPen(pen);
        if (tratto.size() == 1) {  // a point between two gaps shows as a dot
            s->setPointsVisible(true);
            s->setMarkerSize(4);
        }
        s->replace(tratto);
        chart->addSeries(s);
        s->attachAxis(asseX);
        s->attachAxis(assiY[0]);
        tratto.clear();
    };
    for (int r = 0; r < punti; ++r) {
        // A NaN point ends the current run, which leaves the gap. The point at row r sits at x = r
        // + 1, matching the label positions.
        if (std::isnan(d.valori[r])) chiudiTratto();
        else tratto.append(QPointF(r + 1, d.valori[r]));
    }
    chiudiTratto();
}

void impostaAspetto(QChart* chart) {
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    chart->setBackgroundPen(Qt::NoPen);
    chart->setBackgroundBrush(Qt::white);
    chart->setPlotAreaBackgroundBrush(Qt::white);
    chart->setPlotAreaBackgroundVisible(true);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setAnimationOptions(QChart::NoAnimation);
}

}  // namespace

qint16 PassoEtichette(qint16 IntervalloGrafico, qint32 Periodo) {
    // A zero or negative period would divide by zero in the next line, so it is reported with
    // error 11 instead.
    if (Periodo <= 0) throw AppError(11, QStringLiteral("Divisione per zero"));
    // This is the number of stored periods in the interval. Example: 24 hours with a 60-second
    // period gives n = 1440, and 1440 / 720 = 2, so 2 periods are averaged into each point.
    const qint64 n = arrotonda(double(IntervalloGrafico) * 3600.0 / Periodo);
    return qint16(KvByte::ArrotondaEccesso(double(n) / 720.0, 0));
}

qint16 NumeroPunti(qint16 IntervalloGrafico, qint32 Periodo) {
    const qint16 passo = PassoEtichette(IntervalloGrafico, Periodo);
    // A step of 0 would divide by zero below.
    if (passo <= 0) throw AppError(11, QStringLiteral("Divisione per zero"));
    const qint64 n = arrotonda(double(IntervalloGrafico) * 3600.0 / Periodo);
    // Points are the interval's periods divided by the step. With the same 24 hours and 60 seconds
    // this is 1440 / 2 = 720 points, each one covering 120 seconds.
    return qint16(arrotonda(double(n) / passo));
}

int NumeroDivisioni(qint16 IntervalloGrafico) {
    const Intervallo* i = intervallo(IntervalloGrafico);
    return i ? i->divisioni : 0;
}

QString FormatoEtichette(qint16 IntervalloGrafico) {
    const Intervallo* i = intervallo(IntervalloGrafico);
    return i ? QString::fromLatin1(i->formato) : QString();
}

// The rows of the chart's query, read one by one.
struct frmGrafico::Cursore {
    // Reads the first row straight away. The fields are only valid while fine is false.
    explicit Cursore(RowCursor& r) : rs(r) { avanti(); }
    void avanti() {
        fine = !rs.next();
        if (fine) return;
        data = rs.instant(0);
        // A null Valore counts as 0, so that row still fills its period.
        valore = rs.isNull(1) ? 0.0 : rs.real(1);
    }
    RowCursor& rs;
    bool fine = true;
    qint64 data = 0;  // the end time, seconds since the epoch
    double valore = 0;
};

QString queryGrafico(const QString& NomeTag) {
    const QString T = quotedTableName(NomeTag);
    return QStringLiteral("SELECT ") + T + QStringLiteral(".Data, ") + T + QStringLiteral(".Valore FROM ") +
           T + QStringLiteral(" INNER JOIN PeriodoTot ON ") + T +
           QStringLiteral(".Data = PeriodoTot.Data WHERE ") + T +
           QStringLiteral(".Data BETWEEN ? AND ? ORDER BY ") + T + QStringLiteral(".Data");
}

frmGrafico::frmGrafico(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmGrafico"));
    setWindowTitle(QStringLiteral("Modifica Proprietà Tag"));
    setAutoFillBackground(true);

    barra_ = new QWidget(this);
    auto* box = new QHBoxLayout(barra_);
    box->setContentsMargins(4, 4, 4, 4);
    cmbIntervallo_ = new QComboBox(barra_);
    cmbIntervallo_->setObjectName(QStringLiteral("cmbIntervallo"));
    cmbIntervallo_->setMinimumContentsLength(10);
    DTPicker_ = new QDateEdit(barra_);
    DTPicker_->setObjectName(QStringLiteral("DTPicker"));
    DTPicker_->setCalendarPopup(true);
    DTPicker_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    box->addWidget(cmbIntervallo_);
    box->addWidget(DTPicker_);
    // Adds each button to the bar in creation order. The order of the calls below is the order on
    // screen.
    auto bottone = [&](const char* name, const QString& text, const QIcon& icon = QIcon()) {
        auto* b = new QPushButton(text, barra_);
        b->setObjectName(QString::fromLatin1(name));
        if (!icon.isNull()) b->setIcon(icon);
        b->setAutoDefault(false);
        box->addWidget(b);
        return b;
    };
    auto* cmdIndietro2 = bottone("cmdIndietro2", QStringLiteral("<<"));
    auto* cmdIndietro = bottone("cmdIndietro", QStringLiteral("<"));
    auto* cmdAvanti = bottone("cmdAvanti", QStringLiteral(">"));
    auto* cmdAvanti2 = bottone("cmdAvanti2", QStringLiteral(">>"));
    auto* cmdAggiorna = bottone("cmdAggiorna", QString(), style()->standardIcon(QStyle::SP_BrowserReload));
    cmdAggiorna->setToolTip(QStringLiteral("Aggiorna"));
    auto* cmdStampa = bottone("cmdStampa", QString(), ShellIcons::icon(QStringLiteral("print")));
    cmdStampa->setToolTip(QStringLiteral("Stampa"));
    box->addStretch(1);

    // Both chart views share the object name "G" and are told apart by their Index property, 0 for
    // the upper chart and 1 for the lower.
    for (int i = 0; i < 2; ++i) {
        auto* chart = new QChart;
        impostaAspetto(chart);
        G_[i] = new QChartView(chart, this);
        G_[i]->setObjectName(QStringLiteral("G"));
        G_[i]->setProperty("Index", i);
        G_[i]->setRenderHint(QPainter::Antialiasing);
        G_[i]->setFrameShape(QFrame::NoFrame);
    }

    // These signals also fire on changes made in code. The code that sets the combo or the date
    // itself does so under a QSignalBlocker, so it can choose when to redraw.
    connect(cmbIntervallo_, &QComboBox::currentIndexChanged, this, [this] { cmbIntervallo_Change(); });
    connect(DTPicker_, &QDateEdit::dateChanged, this, [this] { DTPicker_Change(); });
    connect(cmdIndietro2, &QPushButton::clicked, this, [this] { cmdIndietro2_Click(); });
    connect(cmdIndietro, &QPushButton::clicked, this, [this] { cmdIndietro_Click(); });
    connect(cmdAvanti, &QPushButton::clicked, this, [this] { cmdAvanti_Click(); });
    connect(cmdAvanti2, &QPushButton::clicked, this, [this] { cmdAvanti2_Click(); });
    connect(cmdAggiorna, &QPushButton::clicked, this, [this] { cmdAggiorna_Click(); });
    connect(cmdStampa, &QPushButton::clicked, this, [this] { cmdStampa_Click(); });

    sceltaStampante_ = [](QWidget* parent) {
        frmPrinterSetUp dlg(parent);
        return dlg.Stampa();
    };
    resize(900, 600);
}

frmGrafico::~frmGrafico() = default;

QChart* frmGrafico::chart(int index) const { return G_[index]->chart(); }

void frmGrafico::AggiornaForm(Tag* tag) {
    // Cleared first so that the calls below, which each end in AggiornaGrafico, do not draw
    // anything until the form is fully set up.
    m_Pronto = false;
    m_Tag = tag;
    m_UdM = tag ? UdMTag(*tag) : QString();
    m_Inizio = shellState().DataGrafico;
    // With no shared start yet, the chart starts at midnight of today.
    if (!m_Inizio.isValid()) m_Inizio = QDateTime(QDate::currentDate(), QTime(0, 0));
    riempiIntervalli();
    {
        const QSignalBlocker quiet(cmbIntervallo_);
        // If the stored interval is not in the list, findData gives -1 and the selection is
        // cleared. cmbIntervallo_Change then keeps the stored value.
        cmbIntervallo_->setCurrentIndex(cmbIntervallo_->findData(int(shellState().IntervalloGrafico)));
    }
    // Called directly because the blocked signal did not run it. This computes m_Punti and m_Passo
    // and snaps the start to midnight when needed.
    cmbIntervallo_Change();
    mostraInizio();
    m_Pronto = true;
    // The single real draw, done once everything is set.
    AggiornaGrafico();
}

QString frmGrafico::UdMTag(const Tag& tag) const {
    try {
        Recordset& rs = DE().rsTagsTesto();
        ApriRs(rs);
        QString udm;
        if (rs.isOpen() && RecordPresente(rs, tag.ID_Tag())) udm = rs.Field(QStringLiteral("UdM")).toString();
        ChiudiRs(rs);
        return udm;
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("UdMTag"), e);
        return QString();
    }
}

void frmGrafico::riempiIntervalli() {
    // The list is filled only once per window. Each item shows Descrizione and carries Ore (the
    // hours) as its data.
    if (cmbIntervallo_->count() > 0) return;
    // Blocked so that the first addItem, which selects index 0, does not trigger
    // cmbIntervallo_Change halfway through the fill.
    const QSignalBlocker quiet(cmbIntervallo_);
    try {
        Recordset& rs = DE().rsIntervalliGrafico();
        ApriRs(rs);
        if (!rs.isOpen()) return;
        for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
            cmbIntervallo_->addItem(rs.Field(QStringLiteral("Descrizione")).toString(),
                                    rs.Field(QStringLiteral("Ore")).toInt());
        ChiudiRs(rs);
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("AggiornaForm"), e);
    }
}

void frmGrafico::cmbIntervallo_Change() {
    ShellState& s = shellState();
    if (cmbIntervallo_->currentIndex() >= 0) s.IntervalloGrafico = qint16(cmbIntervallo_->currentData().toInt());
    try {
        const qint32 p = oPeriodoTot().Intervallo;
        m_Punti = NumeroPunti(s.IntervalloGrafico, p);
        m_Passo = PassoEtichette(s.IntervalloGrafico, p);
    } catch (const AppError&) {
        m_Punti = 0;  // the drawing reports it
        m_Passo = 0;
    }
    // Charts longer than 6 hours always start at midnight. The 6-hour chart keeps the time of day,
    // so it can start partway through a day.
    if (s.IntervalloGrafico > 6) m_Inizio = QDateTime(m_Inizio.date(), QTime(0, 0));
    AggiornaGrafico();
}

void frmGrafico::DTPicker_Change() {
    // Compares only the date. The time of day in m_Inizio is carried over to the new date
    // unchanged.
    if (DTPicker_->date() == m_Inizio.date()) return;
    m_Inizio = QDateTime(DTPicker_->date(), m_Inizio.time());
    AggiornaGrafico();
}

void frmGrafico::mostraInizio() {
    const QSignalBlocker quiet(DTPicker_);
    DTPicker_->setDate(m_Inizio.date());
}

void frmGrafico::sposta(int intervalli) {
    // Moves the start by whole intervals. With 24 hours, ">>" moves it 48 hours, so both charts
    // move past the two days they were showing.
    m_Inizio = aggiungiOre(m_Inizio, qint64(intervalli) * shellState().IntervalloGrafico);
    mostraInizio();
    AggiornaGrafico();
}

void frmGrafico::cmdAvanti_Click() { sposta(1); }
void frmGrafico::cmdAvanti2_Click() { sposta(2); }
void frmGrafico::cmdIndietro_Click() { sposta(-1); }
void frmGrafico::cmdIndietro2_Click() { sposta(-2); }
void frmGrafico::cmdAggiorna_Click() { AggiornaGrafico(); }

void frmGrafico::AggiornaGrafico() {
    // While AggiornaForm is still setting up, any call from a control change does nothing.
    if (!m_Pronto) return;
    WaitCursor hourglass;
    try {
        ShellState& s = shellState();
        // Stored before the tag check, so the next chart window starts from this date even when
        // there is no tag to draw.
        s.DataGrafico = m_Inizio;
        if (!m_Tag) return;
        const qint16 ore = s.IntervalloGrafico;
        // An interval missing from the table, or a failed point computation (see
        // cmbIntervallo_Change), is reported here as error 11.
        if (NumeroDivisioni(ore) == 0 || m_Punti <= 0 || m_Passo <= 0)
            throw AppError(11, QStringLiteral("Divisione per zero"));

        const qint32 p = oPeriodoTot().Intervallo;
        if (p <= 0) throw AppError(11, QStringLiteral("Divisione per zero"));
        // The window runs from 15 s after the start (the row that ends exactly at the start belongs
        // to the period before) to two intervals after it.
        Database& db = dbDati();
        ensureDataIndex(db, QStringLiteral("PeriodoTot"));
        ensureDataIndex(db, m_Tag->Nome());
        RowCursor query(db.connection(), queryGrafico(m_Tag->Nome()),
                        {m_Inizio.addSecs(15), m_Inizio.addSecs(2 * qint64(ore) * 3600)});
        Cursore righe(query);

        QDateTime t = m_Inizio.addSecs(p);  // the end of the first period of the point
        // Both charts use the same cursor and the same t. The lower chart therefore continues from
        // the first point after the upper one ends, and the rows are read only once.
        for (int i = 0; i < 2; ++i) {
            DatiGrafico& d = dati_[i];
            // Every point starts as NaN. Only the points that CaricaDatiGrafico fills get a value.
            d.valori = QVector<double>(m_Punti, std::numeric_limits<double>::quiet_NaN());
            d.etichette = QVector<QString>(m_Punti);
            for (int r = 0; r < m_Punti; ++r) {
                double valore = 0;
                if (CaricaDatiGrafico(righe, t, p, valore)) d.valori[r] = valore;
                // Moves t to the end of the first period of the next point. With 720 points of 2 ×
                // 60 seconds, the chart spans exactly 24 hours.
                t = t.addSecs(qint64(m_Passo) * p);
            }
            // The upper chart is labelled from m_Inizio and the lower one from one interval later.
            AggiornaLabel(i, m_Inizio.addSecs(qint64(i) * ore * 3600));
            costruisciGrafico(G_[i]->chart(), d, m_Tag->SMin(), m_Tag->SMax(), m_UdM);
        }
    } catch (const AppError& e) {
        // A missing table is shown as an informational message rather than a standard error.
        if (e.Number() == DbError::MissingTable)
            messageService().msgBox(QStringLiteral("Visualizzazione grafico Tag Virtuali non implementata!"),
                                    MsgBox::Information, QStringLiteral("Attenzione!"));
        else
            showStandardError(QStringLiteral("AggiornaGrafico"), e);
    } catch (const std::exception& e) {
        showStandardError(QStringLiteral("AggiornaGrafico"), 0, QString::fromLocal8Bit(e.what()));
    }
}

bool frmGrafico::CaricaDatiGrafico(Cursore& rs, const QDateTime& t, qint32 p, double& valore) const {
    qint64 fine = t.toSecsSinceEpoch();
    while (!rs.fine && rs.data < fine) rs.avanti();
    // Drawn only when the rows from here on end exactly at the point's m_Passo period ends, one
    // each: a missing period, a row between two ends or a second row at one end leaves it empty.
    double somma = 0;
    for (int k = 0; k < m_Passo; ++k) {
        // Returns false as soon as a row is missing. The rows already read stay consumed, and
        // valore is left unchanged. Example with p = 60 and step 2: rows at 10.01 and 10.03 fail
        // the 10.02 check. The next point then starts at 10.03 and can still use that row.
        if (rs.fine || rs.data != fine) return false;
        somma += rs.valore;
        fine += p;
        rs.avanti();
    }
    // The average of exactly m_Passo stored values.
    valore = somma / m_Passo;
    return true;
}

void frmGrafico::AggiornaLabel(int index, const QDateTime& start) {
    DatiGrafico& d = dati_[index];
    const qint16 ore = shellState().IntervalloGrafico;
    const QString formato = FormatoEtichette(ore);
    const int divisioni = NumeroDivisioni(ore);
    const QString nome = m_Tag ? m_Tag->Nome() : QString();
    d.etichettaRiga = nome + QStringLiteral(": [ ") + dataEstesa(start);
    QDateTime t = start;
    auto etichetta = [&](qint64 riga, const QDateTime& quando) {
        // Row numbers outside 1 to the number of points are ignored, so a rounded position just
        // past the end does no harm.
        if (riga >= 1 && riga <= d.etichette.size()) d.etichette[riga - 1] = quando.toString(formato);
    };
    for (int k = 0; k < divisioni; ++k) {
        // Label positions are spread evenly over the points. With 720 points and 6 divisions they
        // fall on rows 1, 121, 241, 361, 481 and 601, which are 4 hours apart.
        etichetta(arrotonda(double(m_Punti) / divisioni * k + 1), t);
        t = t.addSecs(qint64(ore) * 3600 / divisioni);
    }
    // After the loop t is the end of the interval. Its label goes on the second-to-last row,
    // m_Punti - 1, which is not one of the evenly spaced rows.
    etichetta(m_Punti - 1, t);
    d.etichettaRiga += QStringLiteral(" ] - [ ") + dataEstesa(t) + QStringLiteral(" ]");
}

void frmGrafico::cmdStampa_Click() {
    try {
        // Nothing is printed if the printer choice is cancelled. Any printer error is shown as a
        // message.
        if (sceltaStampante_ && sceltaStampante_(this)) {
            WaitCursor hourglass;
            StampaGrafico();
        }
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("StampaGrafico"), e);
    }
}

void frmGrafico::StampaGrafico() {
    const ShellState& s = shellState();
    QPrinter printer(QPrinter::HighResolution);
    // A set PDF file name takes priority over the current printer and gives an A4 PDF. If neither
    // is set, the printer's default is used.
    if (!s.FileStampaPdf.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(s.FileStampaPdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
    } else if (!s.StampanteCorrente.isEmpty()) {
        printer.setPrinterName(s.StampanteCorrente);
    }
    printer.setDocName(nomeProgramma());
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer)) throw AppError(482, QStringLiteral("Errore della stampante"));
    disegnaPagina(painter, printer.width(), printer.height(), printer.resolution());
    if (!painter.end()) throw AppError(482, QStringLiteral("Errore della stampante"));
}

void frmGrafico::disegnaPagina(QPainter& painter, int W, int H, int dpi) const {
    // The 15 mm margin in device pixels. At 1200 dpi this is 15 / 25.4 × 1200 ≈ 708.7, which
    // rounds to 709.
    const int m = int(std::lround(15.0 / 25.4 * dpi));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(12);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics fm(font, painter.device());
    const int riga = fm.height();
    const QString& file = shellState().FileConfigurazione;
    // The header shows the configuration file's base name on the left and its full path
    // right-aligned. The footer holds the program name and a fixed label.
    const QString nome = QFileInfo(file).completeBaseName();
    auto testo = [&](int x, int y, const QString& text) { painter.drawText(x, y + fm.ascent(), text); };
    testo(m, m, nome);
    testo(W - m - fm.horizontalAdvance(file), m, file);
    testo(m, H - m - riga, nomeProgramma());
    const QString marchio = QStringLiteral("Pellor");
    testo(W - m - fm.horizontalAdvance(marchio), H - m - riga, marchio);

    // The charts fill the two halves between the header line and the footer line.
    const QRect meta[2] = {QRect(m, m + riga, W - 2 * m, H / 2 - m - riga),
                           QRect(m, H / 2, W - 2 * m, H / 2 - m - riga)};
    // At 1200 dpi the scale is 12.5, so a half 10000 pixels wide is laid out as an 800-pixel chart
    // and then enlarged on the page.
    const double scala = dpi / 96.0;  // the chart is laid out at screen size, then scaled
    for (int i = 0; i < 2; ++i) {
        // The scene takes ownership of the chart added to it, so both are deleted at the end of
        // each pass.
        QGraphicsScene scene;
        auto* chart = new QChart;
        impostaAspetto(chart);
        scene.addItem(chart);
        const QSizeF size(meta[i].width() / scala, meta[i].height() / scala);
        chart->resize(size);
        if (m_Tag) costruisciGrafico(chart, dati_[i], m_Tag->SMin(), m_Tag->SMax(), m_UdM);
        // Forces the layout now so that the axes and the plot area are placed before rendering.
        // The scene is never shown on screen.
        chart->layout()->activate();
        scene.render(&painter, QRectF(meta[i]), QRectF(QPointF(0, 0), size), Qt::IgnoreAspectRatio);
    }
}

void frmGrafico::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmGrafico::Form_Resize() {
    const int top = barra_->sizeHint().height();
    barra_->setGeometry(0, 0, width(), top);
    // The toolbar keeps its preferred height, and the two charts split the rest equally. An odd
    // pixel is left unused at the bottom, and a window shorter than the toolbar gives the charts
    // height 0.
    const int h = std::max(0, (height() - top) / 2);
    G_[0]->setGeometry(0, top, width(), h);
    G_[1]->setGeometry(0, top + h, width(), h);
}
