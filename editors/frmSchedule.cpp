/*
 * Lists the schedules from rsqrySchedule, which is opened for each fill and closed afterwards; the
 * time is shown as zero-padded hours and minutes. Column widths are read from ini section
 * frmSchedule on load and written back on unload. Add and change go through frmEditSchedule, then
 * refill the list and reselect the row. Delete finds the row in rsSchedule, removes it, refills
 * the list and selects a nearby row. A double click does nothing while configuration editing is
 * locked.
 */
#include "frmSchedule.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "AppError.h"
#include "DataStore.h"
#include "ListSupport.h"
#include "Ini.h"
#include "MessageService.h"
#include "WholeNumber.h"
#include "frmEditSchedule.h"
#include "modADODB.h"
#include "modKEYID.h"

namespace {
const QString Sezione = QStringLiteral("frmSchedule");
const QString Prefisso = QStringLiteral("Sche");

// Pads to at least two digits: 7 gives "07" and 0 gives "00". A null or non-numeric value also
// gives "00", since QVariant::toInt returns 0. A wider number is kept whole, because the width is
// only a minimum.
QString dueCifre(const QVariant& v) { return QStringLiteral("%1").arg(v.toInt(), 2, 10, QLatin1Char('0')); }
}  // namespace

frmSchedule::frmSchedule(QWidget* parent) : ViewWindow(QStringLiteral("frmSchedule"), QStringLiteral("Schedule"), parent) {
    area_ = new LayoutArea(this);
    corpo()->addWidget(area_, 1);
    lv_ = new KeyedList(QStringLiteral("lv"),
                        {QStringLiteral("Descrizione"), QStringLiteral("Azione"), QStringLiteral("Report"),
                         QStringLiteral("Frequenza"), QStringLiteral("Ora")},
                        false, area_);
    pic_ = ButtonBar::create(area_);
    ButtonBar::add(pic_, QStringLiteral("cmdAggiungi"), QStringLiteral("&Aggiungi"), [this] { cmdAggiungi_Click(); });
    ButtonBar::add(pic_, QStringLiteral("cmdElimina"), QStringLiteral("&Elimina"), [this] { cmdElimina_Click(); });
    ButtonBar::add(pic_, QStringLiteral("cmdChiudi"), QStringLiteral("&Chiudi"), [this] { cmdChiudi_Click(); });
    connect(lv_, &QTreeWidget::itemDoubleClicked, this,
            [this] { eseguiGestore(QStringLiteral("lv_DblClick"), [this] { lv_DblClick(); }); });
    area_->onResize = [this] { Form_Resize(); };
    eseguiGestore(QStringLiteral("Form_Load frmSchedule"), [this] { Form_Load(); });
}

frmSchedule::~frmSchedule() { Form_Unload(); }

void frmSchedule::Form_Load() {
    loaded_ = true;
    Ini& ini = editorIni();
    ini.setSezione(Sezione);
    // The keys Colonna1..ColonnaN count from 1 while the columns count from 0; a missing key gives
    // 1500.
    for (int i = 1; i <= lv_->columnCount(); ++i)
        lv_->setColumnWidth(i - 1, double(wholeNumberFromText(
                                       ini.LeggiChiave(QStringLiteral("Colonna") + QString::number(i), QStringLiteral("1500")))));
    if (!editorModificheAbilitate()) pic_->hide();
    CaricaLista();
    // The section is set again after CaricaLista, before the column fitting reads the ini.
    ini.setSezione(Sezione);
    adattaColonneSenzaLarghezza(lv_, ini, QStringLiteral("Colonna"));
}

void frmSchedule::Form_Unload() {
    if (!loaded_) return;
    loaded_ = false;
    // Widths are rounded with llround before being stored, so 1499.6 is written as "1500".
    eseguiGestore(QStringLiteral("Form_Unload frmSchedule"), [this] {
        Ini& ini = editorIni();
        ini.setSezione(Sezione);
        for (int i = 1; i <= lv_->columnCount(); ++i)
            ini.ScriviChiave(QStringLiteral("Colonna") + QString::number(i),
                             QString::number(std::llround(lv_->ColumnWidth(i - 1))));
    });
}

void frmSchedule::closeEvent(QCloseEvent* event) {
    Form_Unload();
    ViewWindow::closeEvent(event);
}

void frmSchedule::Form_Resize() {
    using EditorTwips::toPixels;
    const int listHeight = ButtonBar::place(pic_, area_);
    lv_->setGeometry(toPixels(30), toPixels(60), std::max(0, area_->width() - toPixels(60)), listHeight);
}

void frmSchedule::CaricaLista() {
    lv_->clear();
    Recordset& rs = DE().rsqrySchedule();
    ApriRs(rs);
    if (!rs.isOpen()) return;
    rs.Requery();
    // Rows are read only when the count is positive; an empty result leaves the list cleared.
    if (rs.RecordCount() > 0) {
        for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
            lv_->addRow(KeySche(rs.Field(QStringLiteral("ID_Schedule")).toInt()),
                        {rs.Field(QStringLiteral("Descrizione")).toString(), rs.Field(QStringLiteral("Azione")).toString(),
                         rs.Field(QStringLiteral("Nome")).toString(), rs.Field(QStringLiteral("Frequenza")).toString(),
                         dueCifre(rs.Field(QStringLiteral("Ora"))) + QLatin1Char(':') +
                             dueCifre(rs.Field(QStringLiteral("Minuto")))});
        }
    }
    ChiudiRs(rs);
}

void frmSchedule::cmdAggiungi_Click() {
    frmEditSchedule editor(this);
    // The add passes -1. On success, editor.ID() gives the new schedule's ID so its row can be
    // selected after the refill.
    if (editor.EditSchedule(-1)) {
        CaricaLista();
        lv_->selectKey(KeySche(editor.ID()));
    }
}

void frmSchedule::lv_DblClick() {
    // The list stays usable when the buttons are hidden, so the lock is checked here as well.
    if (!editorModificheAbilitate()) return;
    QTreeWidgetItem* row = lv_->selectedRow();
    if (!row) return;
    const qint32 id = IDRiga(KeyedList::keyOf(row), Prefisso);
    frmEditSchedule editor(this);
    if (editor.EditSchedule(id)) {
        CaricaLista();
        lv_->selectKey(KeySche(id));
    }
}

void frmSchedule::cmdElimina_Click() {
    QTreeWidgetItem* row = lv_->selectedRow();
    if (!row) return;
    // The row to select after the refill, taken before the delete. selectedPosition 5 gives 4; 1
    // or 2 give 1.
    const int dopo = std::max(1, lv_->selectedPosition() - 1);
    try {
        const qint32 id = IDRiga(KeyedList::keyOf(row), Prefisso);
        Recordset& rs = DE().rsSchedule();
        ApriRs(rs);
        // Find starts from the first row, so the search covers the whole table.
        rs.MoveFirst();
        rs.Find(QStringLiteral("ID_Schedule=") + QString::number(id));
        rs.Delete();
        ChiudiRs(rs);
    } catch (const AppError&) {
        ChiudiRs(DE().rsSchedule());
        messageService().msgBox(QStringLiteral("Impossibile cancellare la voce selezionata!"), MsgBox::Information);
        return;
    }
    CaricaLista();
    // rowAt is called only when rows remain, so emptying the table leaves nothing selected.
    if (lv_->rowCount() > 0) lv_->selectRow(lv_->rowAt(dopo));
}

void frmSchedule::cmdChiudi_Click() { chiudiFinestra(this); }
