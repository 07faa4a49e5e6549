/*
 * Implements the monthly view on top of VistaTotali, showing the RisultatiMensili table. The
 * headers of the two month columns carry the months before the fill time, so they are set again on
 * each fill. The view has no live values: the one-second timer acts only once a new day has begun,
 * filling the table again with CompilaReportMensile and reloading the grid with fresh headers.
 */
#include "frmTotaliMensili.h"

#include "AppError.h"
#include "TimerService.h"
#include "modFunzioniData.h"
#include "modKEYID.h"
#include "modReport.h"
#include "objTimer.h"

namespace {

// As called here, d1 is two months back and heads the Mese2 column, and d2 is one month back and
// heads Mese1. FormatoData with "mm/yy" gives, for a February date, "02", the locale's date
// separator and the two-digit year.
QVector<RisultatiModel::Colonna> colonne(const QDateTime& d1, const QDateTime& d2) {
    const Qt::Alignment s = Qt::AlignLeft;
    const Qt::Alignment d = Qt::AlignRight;
    return {
        {QString(), QString(), s},
        {QStringLiteral("Nome Tag"), QStringLiteral("Tag"), s},
        {QStringLiteral("Desc."), QStringLiteral("Descrizione"), s},
        {QStringLiteral("U/M"), QStringLiteral("UdM"), d},
        {FormatoData(d1, QStringLiteral("mm/yy")), QStringLiteral("Mese2"), d},
        {FormatoData(d2, QStringLiteral("mm/yy")), QStringLiteral("Mese1"), d},
        {QStringLiteral("Tot."), QStringLiteral("Totalizzazione"), d},
        {QStringLiteral("Giorno Prec."), QStringLiteral("GiornoPrec"), d},
        {QStringLiteral("Tempo Tot (h)"), QStringLiteral("TempoTotale"), d},
        {QStringLiteral("Fuori Linea (h)"), QStringLiteral("TempoFL"), d},
        {QStringLiteral("F. Range Inf (h)"), QStringLiteral("TempoFRInf"), d},
        {QStringLiteral("F. Range Sup (h)"), QStringLiteral("TempoFRSup"), d},
    };
}

}  // namespace

frmTotaliMensili::frmTotaliMensili(QWidget* parent)
    : VistaTotali(QStringLiteral("frmTotaliMensili"), QStringLiteral("Report:"), QStringLiteral("lblOreTotali"), 12,
                  parent) {
    const QDateTime now = timerService().localTime();
    // The headers are set from the current time so that a view shown before AggiornaForm already
    // has them.
    model_->setColonne(colonne(MetaMesePrec(MetaMesePrec(now)), MetaMesePrec(now)));
    Timer = new objTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(1000);
    Timer->setTickHandler([this] { Timer_Timer(); });
    Timer->setEnabled(true);
}

void frmTotaliMensili::AggiornaForm(const QDateTime& Adesso) {
    m_DataOra = Adesso;
    m_Riempita = Adesso;
    m_Chiave = chiaveNodoSelezionato();
    setTitolo(testoNodoSelezionato());
    mostraDataOra(QStringLiteral("HH:mm"));
    // The months depend on Adesso, so the headers are rebuilt before the table is loaded.
    model_->setColonne(colonne(MetaMesePrec(MetaMesePrec(m_DataOra)), MetaMesePrec(m_DataOra)));
    model_->carica(QStringLiteral("RisultatiMensili"));
    applicaLayout();
}

void frmTotaliMensili::Timer_Timer() {
    const QDateTime adesso = timerService().localTime();
    // A tick does nothing unless a new day has begun.
    if (!giornoCambiato(adesso)) return;
    // m_Riempita is set before the key is checked, so a bad key is not retried every second until
    // the next day.
    m_Riempita = adesso;
    qint32 id = 0;
    try {
        id = IDKeyPagM(m_Chiave);
    } catch (const AppError&) {
        return;  // not a monthly page's key: the view keeps what it shows
    }
    // The timer is off only while the table is filled again and reloaded.
    Timer->setEnabled(false);
    CompilaReportMensile(id, adesso);
    m_DataOra = adesso;
    mostraDataOra(QStringLiteral("HH:mm"));
    ricaricaGriglia(QStringLiteral("RisultatiMensili"),
                    colonne(MetaMesePrec(MetaMesePrec(m_DataOra)), MetaMesePrec(m_DataOra)));
    Timer->setEnabled(true);
}
