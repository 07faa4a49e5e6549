/*
 * Shows the categories in a keyed list inside a layout area with a button bar. Each handler
 * changes the name table through the shared list helpers on DE's rsCategorie, then asks the main
 * window, if present, to refresh its tree. Loading restores the list's columns from the editor
 * configuration file. Unloading is reached from both closeEvent and the destructor, and loaded_
 * makes it save the columns only once.
 */
#include "frmCategorie.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include "DataStore.h"
#include "ListSupport.h"
#include "Ini.h"
#include "ListaNomi.h"
#include "MainWindowLink.h"
#include "modKEYID.h"
#include "modUtilityFile.h"

namespace {
// Design width of the list (it does not follow the window).
constexpr int ListWidthTwips = 4860;
}  // namespace

frmCategorie::frmCategorie(QWidget* parent)
    : ViewWindow(QStringLiteral("frmCategorie"), QStringLiteral("  Categorie"), parent) {
    setTitolo(QStringLiteral("Categorie"));
    area_ = new LayoutArea(this);
    corpo()->addWidget(area_, 1);
    lv_ = new KeyedList(QStringLiteral("lv"), {QStringLiteral("Categoria")}, true, area_);
    // Only the width is fixed here. Form_Resize keeps it and sets only the position and the
    // height.
    lv_->resize(EditorTwips::toPixels(ListWidthTwips), lv_->height());
    pic_ = ButtonBar::create(area_);
    ButtonBar::add(pic_, QStringLiteral("cmdAggiungi"), QStringLiteral("&Aggiungi"), [this] { cmdAggiungi_Click(); });
    ButtonBar::add(pic_, QStringLiteral("cmdElimina"), QStringLiteral("&Elimina"), [this] { cmdElimina_Click(); });
    ButtonBar::add(pic_, QStringLiteral("cmdChiudi"), QStringLiteral("&Chiudi"), [this] { cmdChiudi_Click(); });
    connect(lv_, &QTreeWidget::itemDoubleClicked, this,
            [this] { eseguiGestore(QStringLiteral("lv_DblClick"), [this] { lv_DblClick(); }); });
    area_->onResize = [this] { Form_Resize(); };
    // Form_Load runs last, once the list and the button bar exist, and it is wrapped in
    // eseguiGestore like the handlers.
    eseguiGestore(QStringLiteral("Form_Load frmCategorie"), [this] { Form_Load(); });
}

frmCategorie::~frmCategorie() { Form_Unload(); }

void frmCategorie::Form_Load() {
    loaded_ = true;
    WidgetLayout me(this);
    CaricaColonneListView(editorIni(), me, *lv_, true);
    CaricaLista();
    if (!editorModificheAbilitate()) pic_->hide();
}

void frmCategorie::Form_Unload() {
    // The close event and then the destructor both come here. The flag turns the second call into
    // a no-op, so the columns are saved once per load.
    if (!loaded_) return;
    loaded_ = false;
    eseguiGestore(QStringLiteral("Form_Unload frmCategorie"), [this] {
        WidgetLayout me(this);
        SalvaColonneListView(editorIni(), me, *lv_, true);
    });
}

void frmCategorie::closeEvent(QCloseEvent* event) {
    Form_Unload();
    ViewWindow::closeEvent(event);
}

void frmCategorie::Form_Resize() {
    using EditorTwips::toPixels;
    // The bar is placed in the area first, and the height that place() returns becomes the list's
    // height.
    const int listHeight = ButtonBar::place(pic_, area_);
    lv_->setGeometry(toPixels(30), toPixels(60), lv_->width(), listHeight);
    // Column 0 takes the list's width less 60 twips, clamped at zero for a very narrow list, and
    // is converted back to twips for setColumnWidth.
    lv_->setColumnWidth(0, double(EditorTwips::fromPixels(std::max(0, lv_->width() - toPixels(60)))));
}

void frmCategorie::CaricaLista() { CaricaListaNomi(*lv_, DE().rsCategorie(), TabellaNomi::Categorie()); }

void frmCategorie::cmdAggiungi_Click() {
    if (AggiungiNome(*lv_, DE().rsCategorie(), TabellaNomi::Categorie()))
        if (MainWindowLink* link = mainWindowLink()) link->AggiornaTv();
}

void frmCategorie::lv_DblClick() {
    auto changed = RinominaNome(*lv_, DE().rsCategorie(), TabellaNomi::Categorie());
    if (!changed) return;
    // The tree node is renamed in place through its category key before AggiornaTv refreshes the
    // tree.
    if (QTreeWidgetItem* node = nodoAlbero(KeyCat(changed->ID))) node->setText(0, changed->nome);
    if (MainWindowLink* link = mainWindowLink()) link->AggiornaTv();
}

void frmCategorie::cmdElimina_Click() {
    QTreeWidgetItem* row = lv_->selectedRow();
    // With no selected row, nothing is deleted and no message is shown.
    if (!row) return;
    auto deleted = EliminaNome(*lv_, DE().rsCategorie(), TabellaNomi::Categorie());
    if (!deleted) return;
    // A category with tag nodes cannot have been deleted; the check keeps the tree's tag nodes safe.
    if (QTreeWidgetItem* node = nodoAlbero(KeyCat(*deleted)); node && node->childCount() == 0) delete node;
    if (MainWindowLink* link = mainWindowLink()) link->AggiornaTv();
}

void frmCategorie::cmdChiudi_Click() { chiudiFinestra(this); }
