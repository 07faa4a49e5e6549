// The main window's report commands of the toolbar: "report" prints and "file" exports the totals
// of the page node selected in the tree.
#include <QTreeWidget>

#include "AppError.h"
#include "MessageService.h"
#include "ShellState.h"
#include "TimerService.h"
#include "VistaTotali.h"
#include "frmMain.h"
#include "modKEYID.h"
#include "modReport.h"
#include "rptTotali.h"

namespace {

// The monthly table still holds the page the monthly view was opened on; an unattended action may
// have filled it for another page meanwhile, and then it is filled again for the view's moment (the
// view fills itself again when a day ends).
void assicuraMensili(qint32 ID_Pagina, QWidget* vista, QDateTime DataRisultati) {
    if (auto* mensile = qobject_cast<VistaTotali*>(vista); mensile && mensile->DataOra().isValid())
        DataRisultati = mensile->DataOra();
    const ContenutoRisultati& c = shellState().risultatiMensili;
    if (c.ID_Pagina == ID_Pagina) return;
    CompilaReportMensile(ID_Pagina, DataRisultati.isValid() ? DataRisultati : timerService().localTime());
}

}  // namespace

bool frmMain::nodoPagina(qint32& ID_Pagina, QString& nome, bool& mensile) const {
    QTreeWidgetItem* node = tv()->currentItem();
    if (!node || !node->parent() || node->parent()->parent()) return false;
    const QString parentKey = node->parent()->data(0, Qt::UserRole).toString();
    const QString key = node->data(0, Qt::UserRole).toString();
    if (parentKey == QLatin1String("Pagine")) {
        mensile = false;
        ID_Pagina = IDKeyPag(key);
    } else if (parentKey == QLatin1String("PagineMensili")) {
        mensile = true;
        ID_Pagina = IDKeyPagM(key);
    } else {
        return false;
    }
    nome = node->text(0);
    return true;
}

void frmMain::StampaReport() {
    try {
        qint32 id = 0;
        QString nome;
        bool mensile = false;
        if (!nodoPagina(id, nome, mensile)) return;
        const QDateTime D = timerService().localTime();
        if (!mensile) {
            CompilaReportPagina(id, D);
            PreparaReportPagina(nome, D);
            StampaConDialogo(rptTotali(),
                             NomeFileConfigurazione(QStringLiteral("Pagina "), nome, D, QStringLiteral(".pdf")));
        } else {
            assicuraMensili(id, frmCorrente(), DataRisultati);
            StampaReportMensile(nome, D);
            StampaConDialogo(rptTotaliM(),
                             NomeFileConfigurazione(QStringLiteral("Report "), nome, D, QStringLiteral(".pdf")));
        }
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("StampaReport"), e);
    }
}

void frmMain::EsportaReport() {
    try {
        qint32 id = 0;
        QString nome;
        bool mensile = false;
        if (!nodoPagina(id, nome, mensile)) return;
        const QDateTime D = timerService().localTime();
        if (!mensile) {
            CompilaReportPagina(id, D);
            EsportaPaginaCSV(D, nome, QString());
        } else {
            assicuraMensili(id, frmCorrente(), DataRisultati);
            EsportaReportMensileCSV(D, nome, QString());
        }
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("tb_ButtonClick"), e);
    }
}
