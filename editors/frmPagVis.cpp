/*
 * Fills the page list and, for the selected page, its tag list from the two page recordsets, which
 * are opened on load and closed once, on close or on destruction. A click refreshes the right-hand
 * list. A double click selects the page's node in the main tree; a queued step then has the main
 * window open that node. The edit button runs the page editor; a queued step then rebuilds the
 * tree and reselects the node. dopoIlGestore defers these steps so that the view they replace has
 * left the stack before it goes.
 */
#include "frmPagVis.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "AppError.h"
#include "DataStore.h"
#include "ListSupport.h"
#include "MainWindowLink.h"
#include "PagineTag.h"
#include "frmEditPagVis.h"
#include "modADODB.h"
#include "modKEYID.h"

namespace {
// A function-local static, built on first use; it stays empty until setEditor is called, and while
// empty mostraEditor falls back to frmEditPagVis.
frmPagVis::Editor& editorFn() {
    static frmPagVis::Editor fn;
    return fn;
}

// The main window's work that replaces this view runs after the handler has returned, when
// nothing of the view is on the stack any more.
void dopoIlGestore(const QString& procedure, std::function<void(MainWindowLink&)> work) {
    // Posted to the application object with a queued connection, so the lambda runs later from the
    // event loop. The main window link is looked up again at that moment, and nothing runs if it
    // is gone by then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [procedure, work = std::move(work)] {
            if (MainWindowLink* link = mainWindowLink()) eseguiGestore(procedure, [&] { work(*link); });
        },
        Qt::QueuedConnection);
}
}  // namespace

void frmPagVis::setEditor(Editor editor) { editorFn() = std::move(editor); }

void frmPagVis::mostraEditor(QWidget* parent) {
    if (editorFn()) {
        editorFn()(parent);
        return;
    }
    frmEditPagVis editor(parent);
    editor.exec();
}

frmPagVis::frmPagVis(QWidget* parent)
    : ViewWindow(QStringLiteral("frmPagVis"), QStringLiteral(" Configurazione Pagine di Visualizzazione"), parent) {
    setTitolo(QStringLiteral("Configurazione Pagine di Visualizzazione"));
    area_ = new LayoutArea(this);
    corpo()->addWidget(area_, 1);
    lvPagine_ = new KeyedList(QStringLiteral("lvPagine"), {QStringLiteral("Nome Report")}, true, area_);
    lvPagineTag_ =
        new KeyedList(QStringLiteral("lvPagineTag"), {QStringLiteral("Tag Selezionate"), QStringLiteral("Ordine")}, false, area_);
    pic_ = ButtonBar::create(area_);
    ButtonBar::add(pic_, QStringLiteral("cmdModifica"), QStringLiteral("&Modifica Report"), [this] { cmdModifica_Click(); });
    connect(lvPagine_, &QTreeWidget::itemClicked, this,
            [this] { eseguiGestore(QStringLiteral("lvPagine_Click"), [this] { lvPagine_Click(); }); });
    connect(lvPagine_, &QTreeWidget::itemDoubleClicked, this,
            [this] { eseguiGestore(QStringLiteral("lvPagine_DblClick"), [this] { lvPagine_DblClick(); }); });
    area_->onResize = [this] { Form_Resize(); };
    eseguiGestore(QStringLiteral("Form_Load frmPagVis"), [this] { Form_Load(); });
}

// The destructor also calls Form_Unload; loaded_ turns the second call after closeEvent into a
// no-op, so the recordsets are closed only once.
frmPagVis::~frmPagVis() { Form_Unload(); }

void frmPagVis::Form_Load() {
    loaded_ = true;
    // Each recordset is requeried so the lists show current rows; one that fails to open is left
    // unqueried.
    for (Recordset* rs : {&DE().rsPagineVisualizzazione(), &DE().rsTagPagine()}) {
        ApriRs(*rs);
        if (rs->isOpen()) rs->Requery();
    }
    // The tag list is filled only when CaricaPagine yields a page ID, so with no pages the
    // right-hand list stays empty.
    if (auto id = CaricaPagine(*lvPagine_, 1)) CaricaTagPagina(*lvPagineTag_, *id);
    if (!editorModificheAbilitate()) pic_->hide();
}

void frmPagVis::Form_Unload() {
    if (!loaded_) return;
    loaded_ = false;
    // Without a DE there are no recordsets to close, so only the flag is reset.
    if (!dataStore().DE) return;
    ChiudiRs(DE().rsPagineVisualizzazione());
    ChiudiRs(DE().rsTagPagine());
}

void frmPagVis::closeEvent(QCloseEvent* event) {
    Form_Unload();
    ViewWindow::closeEvent(event);
}

void frmPagVis::Form_Resize() {
    using EditorTwips::toPixels;
    const int height = ButtonBar::place(pic_, area_);
    // The lists split the area in halves, with a 60-twip gap before the tag list. For example,
    // with an 800 px area and toPixels(60) = 4: the page list is 400 px wide, and the tag list
    // starts at 404 and is 396 wide.
    const int half = area_->width() / 2;
    lvPagine_->setGeometry(0, toPixels(60), half, height);
    lvPagineTag_->setGeometry(half + toPixels(60), toPixels(60), std::max(0, area_->width() - half - toPixels(60)), height);
    for (KeyedList* list : {lvPagine_, lvPagineTag_}) {
        // The first column fills the list less 60 twips, and on the tag list also less the Ordine
        // column; std::max keeps a narrow list from getting a negative width.
        const int first = std::max(0, list->width() - toPixels(60) - (list == lvPagineTag_ ? list->columnWidth(1) : 0));
        list->setColumnWidth(0, double(EditorTwips::fromPixels(first)));
    }
}

void frmPagVis::lvPagine_Click() {
    if (QTreeWidgetItem* row = lvPagine_->selectedRow()) CaricaTagPagina(*lvPagineTag_, IDRiga(KeyedList::keyOf(row)));
}

void frmPagVis::lvPagine_DblClick() {
    QTreeWidgetItem* row = lvPagine_->selectedRow();
    MainWindowLink* link = mainWindowLink();
    if (!row || !link) return;
    const qint32 id = IDRiga(KeyedList::keyOf(row));
    // The node key follows the kind of tree node that is selected: under "Pagine" it is KeyPag,
    // otherwise KeyPagM.
    const QString key = chiaveNodoSelezionato() == QLatin1String("Pagine") ? KeyPag(id) : KeyPagM(id);
    // If the node is not found, the current tree item is left as it is, but tv_Click still runs.
    if (QTreeWidgetItem* node = nodoAlbero(key)) link->tv()->setCurrentItem(node);
    // tv_Click replaces this view with the page's totals.
    dopoIlGestore(QStringLiteral("lvPagine_DblClick"), [](MainWindowLink& main) { main.tv_Click(); });
}

void frmPagVis::cmdModifica_Click() {
    mostraEditor(this);
    // The key is read now, before the queued rebuild, so the node selected when the editor closed
    // can be found again afterwards; an empty key or a node that no longer exists is not
    // reselected.
    const QString key = chiaveNodoSelezionato();
    // The tree is rebuilt and the node opened anew, which replaces this view.
    dopoIlGestore(QStringLiteral("cmdModifica_Click"), [key](MainWindowLink& main) {
        main.AggiornaTv();
        if (!key.isEmpty() && nodoAlbero(key)) main.SelezionaNodo(key, false);
    });
}
