/*
 * Implements the page view on top of VistaTotali. AggiornaForm takes the page key from the tree
 * selection, loads the RisultatiPagina table into the model, and then overwrites column
 * ColonnaValore with each tag's live value and state colour. A one-second timer refreshes only
 * those values; after a day change it instead fills the report table again and reloads the grid.
 * AggiornaReport does the same filling on demand. m_Chiave, set by AggiornaForm, selects the page
 * for every later refresh.
 */
#include "frmTotali.h"

#include <QLabel>
#include <QLocale>
#include <QTableView>

#include "AppError.h"
#include "DataStore.h"
#include "EngineState.h"
#include "Tag.h"
#include "Tags.h"
#include "TimerService.h"
#include "modADODB.h"
#include "modFunzioniData.h"
#include "modKEYID.h"
#include "modReport.h"
#include "objTimer.h"

namespace {

// Each entry holds the header text, the table field and the alignment. Column 0 has neither, and
// index 4 is the Valore field that ColonnaValore points to.
QVector<RisultatiModel::Colonna> colonne() {
    const Qt::Alignment s = Qt::AlignLeft;
    const Qt::Alignment d = Qt::AlignRight;
    return {
        {QString(), QString(), s},
        {QStringLiteral("Nome Tag"), QStringLiteral("Tag"), s},
        {QStringLiteral("Desc."), QStringLiteral("Descrizione"), s},
        {QStringLiteral("U/M"), QStringLiteral("UdM"), d},
        {QStringLiteral("Valore"), QStringLiteral("Valore"), d},
        {QStringLiteral("U/M"), QStringLiteral("UdMTot"), d},
        {QStringLiteral("Tot."), QStringLiteral("Totalizzazione"), d},
        {QStringLiteral("Tempo Tot (h)"), QStringLiteral("TempoTotale"), d},
        {QStringLiteral("Fuori Linea (h)"), QStringLiteral("TempoFL"), d},
        {QStringLiteral("F. Range Inf (h)"), QStringLiteral("TempoFRInf"), d},
        {QStringLiteral("F. Range Sup (h)"), QStringLiteral("TempoFRSup"), d},
    };
}

// Gives two decimals with the default locale's decimal sign and no grouping, so 1234.5 becomes
// "1234,50" in a locale that uses a decimal comma.
QString dueDecimali(double v) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(v, 'f', 2);
}

}  // namespace

frmTotali::frmTotali(QWidget* parent)
    : VistaTotali(QStringLiteral("frmTotali"), QStringLiteral("Pagina:"), QStringLiteral("lblGiorniTotali"), 10, parent) {
    model_->setColonne(colonne());
    Timer = new objTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(1000);
    Timer->setTickHandler([this] { Timer_Timer(); });
    Timer->setEnabled(true);
}

// The order of the checks decides the colour. A non-virtual tag that is disabled is cyan even when
// it is also off line; off line comes before out of range (red over yellow); all other tags are
// white.
QColor frmTotali::coloreStato(const Tag& tag) {
    if (!tag.Virtuale() && !tag.Enable()) return QColor(0, 255, 255);
    if (tag.FL_K()) return QColor(255, 0, 0);
    if (tag.FRInf_K() || tag.FRSup_K()) return QColor(255, 255, 0);
    return QColor(255, 255, 255);
}

void frmTotali::AggiornaForm(const QDateTime& Adesso) {
    setTitolo(testoNodoSelezionato());
    // The key must be set before AggiornaValori, which reads it to pick the page's tags.
    m_Chiave = chiaveNodoSelezionato();
    m_Riempita = Adesso;
    model_->carica(QStringLiteral("RisultatiPagina"));
    AggiornaValori(Adesso);
    FormattaGriglia();
}

void frmTotali::AggiornaValori(const QDateTime& Adesso) {
    m_DataOra = Adesso;
    lblOra->setText(m_DataOra.toString(QStringLiteral("HH:mm:ss")));
    // With no data store or no page key, only the clock label changes. fineAggiornamento is not
    // reached in that case.
    if (!dataStore().DE || m_Chiave.isEmpty()) return;
    Recordset* rs = nullptr;
    try {
        rs = &DE().rsNomeTagPagina();
        // The recordset is closed before NomeTagPagina fills it again for this page.
        ChiudiRs(*rs);
        DE().NomeTagPagina(IDKeyPag(m_Chiave));
        const int n = rs->isOpen() ? rs->RecordCount() : 0;
        if (n > 0) {
            rs->MoveFirst();
            const int idTag = rs->FieldIndex(QStringLiteral("ID_Tag"));
            // Record i is written into model row i, so the two lists are expected to share their
            // order. The loop stops at the shorter of the two.
            for (int i = 0; i < n && i < model_->rowCount(); ++i, rs->MoveNext()) {
                Tag* tag = oTags().find(KeyID(rs->Field(idTag).toInt()));
                if (!tag) break;  // a tag no longer loaded ends the refresh at its row
                model_->setCella(i, ColonnaValore, dueDecimali(tag->Valore_K()), coloreStato(*tag));
            }
        }
    } catch (const AppError&) {
        // A refresh that fails changes nothing more; the next one tries again.
    }
    // This runs after a failed refresh as well, because the catch above only swallows the error.
    // The recordset is closed only if it was ever obtained.
    model_->fineAggiornamento(ColonnaValore);
    if (rs) ChiudiRs(*rs);
}

void frmTotali::FormattaGriglia() {
    mostraDataOra(QStringLiteral("HH:mm:ss"));
    applicaLayout();
}

void frmTotali::Timer_Timer() {
    Timer->setEnabled(false);
    const QDateTime adesso = timerService().localTime();
    // The timer stays off for the whole refresh and is turned back on afterwards.
    if (giornoCambiato(adesso))
        riempiDiNuovo(adesso);
    else
        AggiornaValori(adesso);
    Timer->setEnabled(true);
}

void frmTotali::riempiDiNuovo(const QDateTime& Adesso) {
    // m_Riempita is set before the key is checked, so a key that is not a page's key does not
    // trigger a new fill on every tick.
    m_Riempita = Adesso;
    qint32 id = 0;
    try {
        id = IDKeyPag(m_Chiave);
    } catch (const AppError&) {
        AggiornaValori(Adesso);  // not a page's key: only the values move on
        return;
    }
    // The order matters: the table is filled first, then the grid reloads it, and only then are
    // the live values written over the Valore column.
    CompilaReportPagina(id, Adesso);
    ricaricaGriglia(QStringLiteral("RisultatiPagina"));
    AggiornaValori(Adesso);
    mostraDataOra(QStringLiteral("HH:mm:ss"));
}

void frmTotali::AggiornaReport(const QDateTime& Adesso) {
    qint32 id = 0;
    try {
        id = IDKeyPag(m_Chiave);
    } catch (const AppError&) {
        // A key that is not a page's key leaves the view unchanged.
        return;
    }
    CompilaReportPagina(id, Adesso);
    m_Riempita = Adesso;
    Form_Deactivate();
    // Repaints of the grid are off while the model reloads, so it is drawn once at the end.
    fg->setUpdatesEnabled(false);
    model_->carica(QStringLiteral("RisultatiPagina"));
    AggiornaValori(Adesso);
    FormattaGriglia();
    fg->setUpdatesEnabled(true);
}
