/*
 * Lists the tags of the open configuration, either all of them or one category's, with an icon for
 * each tag's live state, and handles adding, deleting and opening tags. On the first showing,
 * Form_Load restores the saved column widths and sort through the ListLayout and WindowLayout
 * adapters, then fills the list with CaricaLista. The adapters keep the sort column and direction
 * in sortKey_ and sortOrder_, and each sort reads them from there. Rows store the tag's key and
 * its state name in item roles, so AggiornaIcone can find each row's tag and skip rows whose state
 * is unchanged. Column layouts are saved when the view hides or loses activation, but only after
 * it has loaded once.
 */
#include "frmViewTag.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "AppError.h"
#include "DataStore.h"
#include "EditorSupport.h"
#include "EngineState.h"
#include "Ini.h"
#include "ListSupport.h"
#include "MainWindowLink.h"
#include "MessageService.h"
#include "Recordset.h"
#include "Tag.h"
#include "TagStore.h"
#include "Tags.h"
#include "frmEditTag.h"
#include "modADODB.h"
#include "modKEYID.h"
#include "modTabelleDati.h"
#include "modUtilityFile.h"

using namespace editors;

namespace {
// Item role holding the row's tag key (KeyID of ID_Tag), read back to find the Tag in oTags().
constexpr int KeyRole = Qt::UserRole;
// Item role holding the state name last drawn on the row, compared with the current state so
// unchanged icons are not set again.
constexpr int IconRole = Qt::UserRole + 1;
// Twips per pixel used to turn widget sizes into saved values and back: a 100 px column is saved
// as 1500 twips.
constexpr double PixelTwips = 15.0;

// The state image of a tag, tested in this order.
const char* statoTag(const Tag& tag) {
    // A disabled tag shows "blu" whatever its flags say; among enabled tags the compensated
    // out-of-line flag wins over both range flags.
    if (!tag.Enable()) return "blu";
    if (tag.FL_K()) return "rosso";
    if (tag.FRInf_K()) return "inf";
    if (tag.FRSup_K()) return "sup";
    return "verde";
}

// Returns the icon for a state name, preferring the main window's picture and caching only
// pictures obtained from it.
QIcon iconaStato(const QString& key) {
    static QHash<QString, QIcon> cache;
    auto it = cache.constFind(key);
    // A cached entry counts only when it is not null; otherwise the main window is asked again.
    if (it != cache.constEnd() && !it->isNull()) return *it;
    QIcon icon;
    if (MainWindowLink* link = mainWindowLink()) icon = link->IconaStatoTag(key);
    if (icon.isNull()) {
        // Without the main window's pictures: a plain lamp of the state's colour.
        static const QHash<QString, QColor> colours = {
            {QStringLiteral("blu"), QColor(50, 80, 200)},   {QStringLiteral("verde"), QColor(40, 170, 60)},
            {QStringLiteral("rosso"), QColor(210, 40, 40)}, {QStringLiteral("inf"), QColor(230, 150, 20)},
            {QStringLiteral("sup"), QColor(230, 150, 20)},
        };
        // Draws a 16×16 filled circle on a transparent background. "inf" and "sup" share one
        // colour, and an unknown name is drawn grey.
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(colours.value(key, Qt::gray));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.end();
        icon = QIcon(pm);
        return icon;  // not cached: the main window's pictures may come later
    }
    cache.insert(key, icon);
    return icon;
}
}  // namespace

// Adapter that lets the shared column load, save and sort helpers read and write this list's
// widths in twips and the sort state kept in sortKey_ and sortOrder_.
class frmViewTag::ListLayout final : public LayoutList {
public:
    explicit ListLayout(frmViewTag& w) : w_(w) {}
    QString Name() const override { return QStringLiteral("lv"); }
    int ColumnCount() const override { return w_.lv_->columnCount(); }
    double ColumnWidth(int c) const override { return w_.lv_->columnWidth(c) * PixelTwips; }
    // The width is truncated to whole pixels: 1510 twips becomes 100 px.
    void setColumnWidth(int c, double twips) override { w_.lv_->setColumnWidth(c, int(twips / PixelTwips)); }
    int SortKey() const override { return w_.sortKey_; }
    void setSortKey(int c) override { w_.sortKey_ = c; }
    int SortOrder() const override { return w_.sortOrder_; }
    void setSortOrder(int o) override { w_.sortOrder_ = o; }

private:
    frmViewTag& w_;
};

// Reports the view's geometry in twips so it can be saved. The setters do nothing, so the view
// keeps the size its container gives it.
class frmViewTag::WindowLayout final : public LayoutWindow {
public:
    explicit WindowLayout(frmViewTag& w) : w_(w) {}
    QString Name() const override { return QStringLiteral("frmViewTag"); }
    int Width() const override { return int(w_.width() * PixelTwips); }
    int Height() const override { return int(w_.height() * PixelTwips); }
    int Left() const override { return int(w_.x() * PixelTwips); }
    int Top() const override { return int(w_.y() * PixelTwips); }
    void setWidth(int) override {}
    void setHeight(int) override {}
    void setLeft(int) override {}
    void setTop(int) override {}
    bool isMinimized() const override { return false; }

private:
    frmViewTag& w_;
};

// Builds the three-column list and the button bar. Sorting is not enabled on the tree itself:
// header clicks go to lv_ColumnClick, which sorts explicitly.
frmViewTag::frmViewTag(QWidget* parent) : ViewWindow(QStringLiteral("frmViewTag"), QStringLiteral("Tag"), parent) {
    QVBoxLayout* box = corpo();
    lv_ = new QTreeWidget(this);
    lv_->setObjectName(QStringLiteral("lv"));
    lv_->setColumnCount(3);
    lv_->setHeaderLabels({QStringLiteral("Nome"), QStringLiteral("Descrizione"), QStringLiteral("Categoria")});
    lv_->setRootIsDecorated(false);
    lv_->setUniformRowHeights(true);
    lv_->setAllColumnsShowFocus(true);
    lv_->header()->setSectionsClickable(true);
    lv_->header()->setSortIndicatorShown(true);
    box->addWidget(lv_, 1);

    fraPulsanti_ = new QWidget(this);
    fraPulsanti_->setObjectName(QStringLiteral("fraPulsanti"));
    auto* bar = new QHBoxLayout(fraPulsanti_);
    bar->setContentsMargins(0, 0, 0, 0);
    // Creates a named button in the bar, in the order of the calls. The stretch added after the
    // delete button pushes the close button to the right end.
    auto button = [this, bar](const char* name, const QString& caption, const QString& tip) {
        auto* b = new QPushButton(caption, fraPulsanti_);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(tip);
        bar->addWidget(b);
        return b;
    };
    cmdAggiungi_ = button("cmdAggiungi", QStringLiteral("Aggiungi Tag &OPC"), QStringLiteral("Aggiunge una nuova Tag OPC"));
    cmdAggiungiVir_ = button("cmdAggiungiVir", QStringLiteral("Aggiungi Tag &Virtuale"),
                             QStringLiteral("Aggiunge una nuova Tag Virtuale"));
    cmdElimina_ = button("cmdElimina", QStringLiteral("&Elimina Tag"), QStringLiteral("Elimina la Tag selezionata"));
    bar->addStretch(1);
    cmdChiudi_ = button("cmdChiudi", QStringLiteral("&Chiudi"), QString());
    box->addWidget(fraPulsanti_);

    connect(cmdAggiungi_, &QPushButton::clicked, this, [this] { cmdAggiungi_Click(); });
    connect(cmdAggiungiVir_, &QPushButton::clicked, this, [this] { cmdAggiungiVir_Click(); });
    connect(cmdElimina_, &QPushButton::clicked, this, [this] { cmdElimina_Click(); });
    connect(cmdChiudi_, &QPushButton::clicked, this, [this] { cmdChiudi_Click(); });
    connect(lv_, &QTreeWidget::itemDoubleClicked, this, [this] { lv_DblClick(); });
    connect(lv_->header(), &QHeaderView::sectionClicked, this, [this](int c) { lv_ColumnClick(c); });
}

frmViewTag::~frmViewTag() = default;

// Runs a view of all categories inside a blocking dialog. The view is a child of the stack dialog,
// so it is destroyed when exec returns.
void frmViewTag::MostraModale(QWidget* parent) {
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("frmViewTagModale"));
    dlg.setWindowTitle(QStringLiteral("Tag"));
    auto* box = new QVBoxLayout(&dlg);
    box->setContentsMargins(0, 0, 0, 0);
    auto* view = new frmViewTag(&dlg);
    view->setModifica(true);
    view->setID_Categoria(-1);
    box->addWidget(view);
    dlg.resize(640, 480);
    dlg.exec();
}

void frmViewTag::showEvent(QShowEvent* event) {
    ViewWindow::showEvent(event);
    // caricata_ makes the load happen only on the first showing. It also lets salvaColonne know
    // that the widths on screen are the restored ones.
    if (!caricata_) {
        caricata_ = true;
        guarded(QStringLiteral("Form_Load"), [this] { Form_Load(); });
    }
}

// Without the main window, the saved layout is not loaded and the list keeps the default column
// state.
void frmViewTag::Form_Load() {
    MainWindowLink* link = mainWindowLink();
    if (link) {
        ListLayout list(*this);
        WindowLayout window(*this);
        CaricaColonneListView(link->oIniConfigurazione(), window, list, true);
    }
    // The list is filled after the layout is loaded, so CaricaLista sorts by the restored sort key
    // and order.
    CaricaLista();
    // CaricaColonneListView left the list's own section current.
    adattaColonneSenzaLarghezza(lv_, link ? link->oIniConfigurazione() : editorIni(),
                                QStringLiteral("WidthCol"));
    // The buttons stay visible when there is no main window; with one, they follow its edit
    // permission.
    fraPulsanti_->setVisible(!link || link->ModificheAbilitate());
}

// Rebuilds every row from oTags(). Category names are read from rsCategorie into a map before the
// loop, so the lookup per tag costs no database access.
void frmViewTag::CaricaLista() {
    lv_->clear();
    DataEnvironment* de = dataStore().DE.get();
    QHash<qint32, QString> categorie;
    if (de) {
        // NomeCategoria, read once per category.
        Recordset& rs = de->rsCategorie();
        ApriRs(rs);
        // An empty or unopened recordset leaves the map empty, and every row then gets an empty
        // category.
        if (rs.isOpen() && rs.RecordCount() > 0)
            for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
                categorie.insert(rs.Field(QStringLiteral("ID_Categoria")).toInt(),
                                 rs.Field(QStringLiteral("Categoria")).toString());
    }
    QList<QTreeWidgetItem*> items;
    items.reserve(oTags().Count());
    for (const auto& e : oTags()) {
        const Tag& tag = *e.tag;
        // idCategoria_ set to -1 keeps every tag; any other value keeps only tags of that
        // category.
        if (idCategoria_ != -1 && tag.ID_Categoria() != idCategoria_) continue;
        auto* item = new QTreeWidgetItem;
        item->setData(0, KeyRole, KeyID(tag.ID_Tag()));
        AggiornaRiga(item, tag, categorie.value(tag.ID_Categoria()));
        items.push_back(item);
    }
    // Rows are added in a single call and then sorted: sortOrder_ 0 means ascending, any other
    // value descending.
    lv_->addTopLevelItems(items);
    lv_->sortItems(sortKey_, sortOrder_ == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Writes the three texts and the state icon, and stores the state name that AggiornaIcone compares
// against.
void frmViewTag::AggiornaRiga(QTreeWidgetItem* item, const Tag& tag, const QString& categoria) {
    item->setText(0, tag.Nome());
    item->setText(1, tag.Descrizione());
    item->setText(2, categoria);
    const QString stato = QString::fromLatin1(statoTag(tag));
    item->setData(0, IconRole, stato);
    item->setIcon(0, iconaStato(stato));
}

void frmViewTag::AggiornaIcone() {
    guarded(QStringLiteral("AggiornaIcone"), [this] {
        const int n = lv_->topLevelItemCount();
        for (int i = 0; i < n; ++i) {
            QTreeWidgetItem* item = lv_->topLevelItem(i);
            // Rows whose key no longer finds a tag keep their old icon.
            const Tag* tag = oTags().find(item->data(0, KeyRole).toString());
            if (!tag) continue;
            const QString stato = QString::fromLatin1(statoTag(*tag));
            if (item->data(0, IconRole).toString() == stato) continue;
            item->setData(0, IconRole, stato);
            item->setIcon(0, iconaStato(stato));
        }
    });
}

// OrdinaListView can change the sort only through ListLayout's setters, which write sortKey_ and
// sortOrder_. The list is then re-sorted by those values.
void frmViewTag::lv_ColumnClick(int column) {
    ListLayout list(*this);
    OrdinaListView(list, column);
    lv_->sortItems(sortKey_, sortOrder_ == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Saves widths and sort into the main window's configuration. It does nothing before the first
// load, so the defaults on screen cannot overwrite saved widths, and nothing without a main window
// or data environment.
void frmViewTag::salvaColonne() {
    if (!caricata_) return;
    MainWindowLink* link = mainWindowLink();
    if (!link || !dataStore().DE) return;
    guarded(QStringLiteral("Form_Deactivate"), [this, link] {
        ListLayout list(*this);
        WindowLayout window(*this);
        SalvaColonneListView(link->oIniConfigurazione(), window, list, true);
    });
}

void frmViewTag::hideEvent(QHideEvent* event) {
    // Saving comes before the base handler, while the list still has its current widths.
    salvaColonne();
    ViewWindow::hideEvent(event);
}

void frmViewTag::changeEvent(QEvent* event) {
    // Saves when the window loses activation while still visible. A hidden view is handled by
    // hideEvent.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) salvaColonne();
    ViewWindow::changeEvent(event);
}

// ---------------------------------------------------------------- handlers

void frmViewTag::aggiungi(bool virtuale) {
    // id stays 0 unless the editor reports a save and still holds a tag.
    qint32 id = 0;
    bool salvata = false;
    guarded(virtuale ? QStringLiteral("cmdAggiungiVir_Click") : QStringLiteral("cmdAggiungi_Click"), [&] {
        // Runs the modal tag editor with no tag, which makes it create a new OPC or virtual tag.
        frmEditTag editor(window());
        salvata = editor.EditTag(nullptr, virtuale);
        if (salvata && editor.t()) id = editor.t()->ID_Tag();
    });
    if (!salvata) return;
    // The main window replaces this view with the new tag's sheet: after this handler returns.
    QPointer<frmViewTag> self = this;
    afterHandler(QStringLiteral("cmdAggiungi_Click"), [self, id] {
        if (MainWindowLink* link = mainWindowLink()) {
            link->AggiornaTv();
            link->SelezionaNodo(KeyID(id), false);
        }
        if (self) self->CaricaLista();
    });
}

void frmViewTag::cmdAggiungi_Click() { aggiungi(false); }
void frmViewTag::cmdAggiungiVir_Click() { aggiungi(true); }

void frmViewTag::cmdElimina_Click() {
    // Needs a current row whose key still finds a tag; otherwise nothing happens.
    QTreeWidgetItem* item = lv_->currentItem();
    if (!item) return;
    const QString key = item->data(0, KeyRole).toString();
    const Tag* tag = oTags().find(key);
    if (!tag) return;
    // The name is copied before deletion, because it is needed afterwards to offer deleting the
    // tag's data table.
    const QString nome = tag->Nome();
    const QString crlf = QStringLiteral("\r\n");
    try {
        // A thrown exception is taken to mean the tag is still referenced. The user is told so,
        // and the tag recordset is closed.
        eliminaTag(key);
    } catch (const std::exception&) {
        messageService().msgBox(QStringLiteral("Impossibile cancellare la voce selezionata!") + crlf + crlf +
                                    QStringLiteral("Tag utilizzata almeno una volta come Parametro") + crlf +
                                    QStringLiteral("di compensazione o come parte di una Tag virtuale."),
                                MsgBox::Information);
        guarded(QStringLiteral("cmdElimina_Click"), [] { ChiudiRs(DE().rsTag()); });
        return;
    }
    // After a successful deletion the list is rebuilt, and only then is the user asked about the
    // data table.
    guarded(QStringLiteral("cmdElimina_Click"), [this] { CaricaLista(); });
    const int risposta = messageService().msgBox(
        QStringLiteral("Eliminare anche la tabella") + crlf + QStringLiteral("dati associata alla Tag ?"),
        MsgBox::YesNo | MsgBox::Information, QStringLiteral("Eliminazione Tag"));
    if (risposta == MsgBox::Yes) EliminaTabellaDati(nome);
}

void frmViewTag::lv_DblClick() {
    QTreeWidgetItem* item = lv_->currentItem();
    if (!item) return;
    // The key is copied into the deferred step, because the row may no longer exist when it runs.
    const QString key = item->data(0, KeyRole).toString();
    afterHandler(QStringLiteral("lv_DblClick"), [key] {
        if (MainWindowLink* link = mainWindowLink()) {
            link->ImpostaNodoCorrente(key);
            link->tv_Click();
        }
    });
}

void frmViewTag::cmdChiudi_Click() {
    // The modal instance closes its window; in the view area the view hides until the next
    // selection of the main tree replaces it.
    if (auto* dlg = qobject_cast<QDialog*>(window()); dlg && static_cast<QWidget*>(dlg) != this)
        dlg->close();
    else
        hide();
}
