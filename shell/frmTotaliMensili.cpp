#include "frmTotaliMensili.h"

#include "modFunzioniData.h"
#include "TimerService.h"
#include "modReport.h"

namespace {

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
    model_->setColonne(colonne(MetaMesePrec(MetaMesePrec(now)), MetaMesePrec(now)));
}

void frmTotaliMensili::AggiornaForm(const QDateTime& Adesso) {
    m_DataOra = Adesso;
    setTitolo(testoNodoSelezionato());
    mostraDataOra(QStringLiteral("HH:mm"));
    model_->setColonne(colonne(MetaMesePrec(MetaMesePrec(m_DataOra)), MetaMesePrec(m_DataOra)));
    model_->carica(QStringLiteral("RisultatiMensili"));
    applicaLayout();
}
