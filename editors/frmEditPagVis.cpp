/*
 * Edits report pages and their tags in three keyed lists: pages on the left, the tags not yet on
 * the selected page in the middle, and the page's chosen tags with their order on the right.
 * Selecting a page reloads the right list, and that in turn rebuilds the middle list by leaving
 * out every tag already chosen. Tag moves go through the page-tag helpers and are followed by a
 * reload of the selected page, while adding and deleting pages go through DE's
 * rsPagineVisualizzazione. Form_Load opens and requeries the two page recordsets; Form_Unload,
 * reached once from either close or destruction, saves the window place and closes them.
 */
#include "frmEditPagVis.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "AppError.h"
#include "DataStore.h"
#include "DbError.h"
#include "ListSupport.h"
#include "EngineState.h"
#include "Ini.h"
#include "MessageService.h"
#include "PagineTag.h"
#include "Tag.h"
#include "Tags.h"
#include "modADODB.h"
#include "modKEYID.h"
#include "modUtilityFile.h"
#include "modVerificaTesto.h"

namespace {
// The smallest size in twips. It is passed to CaricaPosizioneForm at load and enforced by
// DimensioneMinima on every resize.
constexpr int MinWidth = 9765;
constexpr int MinHeight = 5000;
// Places of the design: the page list on the left, the line, then the tag lists.
constexpr int MarginTwips = 120;
// The width of the page list. The dividing line sits half a margin to its right, and the tag lists
// start half a margin after the line.
constexpr int PagineWidthTwips = 2700;
constexpr int LabelHeightTwips = 285;
// The horizontal room between the two tag lists, where the four arrow buttons stand. The buttons
// are 180 twips narrower than this gap and centred in it.
constexpr int ButtonGapTwips = 660;
}  // namespace

frmEditPagVis::frmEditPagVis(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmEditPagVis"));
    setWindowTitle(QStringLiteral(" Configurazione Report"));
    setModal(true);
    lblPagine_ = new QLabel(QStringLiteral("Report"), this);
    lblPagine_->setObjectName(QStringLiteral("lblPagine"));
    lvPagine_ = new KeyedList(QStringLiteral("lvPagine"), {QStringLiteral("Nome Report")}, true, this);
    Linea_ = new QFrame(this);
    Linea_->setObjectName(QStringLiteral("Linea"));
    Linea_->setFrameShape(QFrame::VLine);
    Linea_->setFrameShadow(QFrame::Sunken);
    lblTag_ = new QLabel(QStringLiteral("Tag Disponibili"), this);
    lblTag_->setObjectName(QStringLiteral("lblTag"));
    lvTag_ = new KeyedList(QStringLiteral("lvTag"), {QStringLiteral("Tag")}, true, this);
    lblPagineTag_ = new QLabel(QStringLiteral("Tag Scelte"), this);
    lblPagineTag_->setObjectName(QStringLiteral("lblPagineTag"));
    lvPagineTag_ = new KeyedList(QStringLiteral("lvPagineTag"), {QStringLiteral("Tag"), QStringLiteral("Ordine")}, false, this);

    // Each arrow button is made non-auto-default, so taking focus does not make it the dialog's
    // Enter button. Its click is wired through collegaClick.
    auto button = [this](const char* name, const QString& text, std::function<void()> handler) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        collegaClick(b, std::move(handler));
        return b;
    };
    cmdAdd_ = button("cmdAdd", QStringLiteral(">"), [this] { cmdAdd_Click(); });
    cmdRemove_ = button("cmdRemove", QStringLiteral("<"), [this] { cmdRemove_Click(); });
    cmdSu_ = button("cmdSu", QStringLiteral("\u25B2"), [this] { cmdSu_Click(); });
    cmdGiu_ = button("cmdGiu", QStringLiteral("\u25BC"), [this] { cmdGiu_Click(); });
    pic_ = ButtonBar::create(this);
    ButtonBar::add(pic_, QStringLiteral("cmdAggiungi"), QStringLiteral("&Aggiungi"), [this] { cmdAggiungi_Click(); });
    ButtonBar::add(pic_, QStringLiteral("cmdElimina"), QStringLiteral("&Elimina"), [this] { cmdElimina_Click(); });
    ButtonBar::add(pic_, QStringLiteral("cmdChiudi"), QStringLiteral("&Chiudi"), [this] { cmdChiudi_Click(); });
    // Only the page list reacts to clicks. The two tag lists are changed only through the arrow
    // buttons.
    connect(lvPagine_, &QTreeWidget::itemClicked, this,
            [this] { eseguiGestore(QStringLiteral("lvPagine_Click"), [this] { lvPagine_Click(); }); });
    eseguiGestore(QStringLiteral("Form_Load frmEditPagVis"), [this] { Form_Load(); });
}

frmEditPagVis::~frmEditPagVis() { Form_Unload(); }

void frmEditPagVis::Form_Load() {
    loaded_ = true;
    WidgetLayout me(this);
    // Restores the saved place and size, using MinWidth by MinHeight twips as the least size.
    CaricaPosizioneForm(editorIni(), me, MinWidth, MinHeight, 0, 0);
    // Both recordsets are opened and, when the open succeeds, requeried, so the lists are built
    // from the tables' current rows.
    for (Recordset* rs : {&DE().rsPagineVisualizzazione(), &DE().rsTagPagine()}) {
        ApriRs(*rs);
        if (rs->isOpen()) rs->Requery();
    }
    // Starts on position 1, the first page of the list, and shows that page's tags.
    CaricaPagine(1);
}

void frmEditPagVis::Form_Unload() {
    if (!loaded_) return;
    loaded_ = false;
    eseguiGestore(QStringLiteral("Form_Unload frmEditPagVis"), [this] {
        WidgetLayout me(this);
        SalvaPosizioneForm(editorIni(), me, false);
    });
    // Once the data environment is gone there is nothing left to close; the window place has
    // already been saved above.
    if (!dataStore().DE) return;
    ChiudiRs(DE().rsPagineVisualizzazione());
    ChiudiRs(DE().rsTagPagine());
}

void frmEditPagVis::closeEvent(QCloseEvent* event) {
    Form_Unload();
    QDialog::closeEvent(event);
}

void frmEditPagVis::cmdChiudi_Click() { close(); }

void frmEditPagVis::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    WidgetLayout me(this);
    DimensioneMinima(me, MinHeight, MinWidth);
    Form_Resize();
}

void frmEditPagVis::Form_Resize() {
    using EditorTwips::toPixels;
    // The button bar spans the full width at the bottom. The lists fill the height between the
    // labels and the bar, less 60 twips.
    const int barHeight = toPixels(ButtonBar::HeightTwips);
    pic_->setGeometry(0, height() - barHeight, width(), barHeight);
    const int margin = toPixels(MarginTwips);
    const int labelTop = toPixels(60);
    const int top = labelTop + toPixels(LabelHeightTwips);
    const int listHeight = std::max(0, height() - barHeight - top - toPixels(60));
    const int lineLeft = margin + toPixels(PagineWidthTwips) + margin / 2;
    lvPagine_->setGeometry(margin, top, toPixels(PagineWidthTwips), listHeight);
    Linea_->setGeometry(lineLeft - 1, labelTop, 3, top + listHeight - labelTop);
    const int tagLeft = lineLeft + margin / 2 + 2;
    const int gap = toPixels(ButtonGapTwips);
    // The two tag lists share equally the width left after the line, the right margin and the
    // button gap. For example, a width of 800 px with tagLeft 250, margin 8 and gap 44 gives half
    // = (800 - 250 - 8 - 44) / 2 = 249.
    const int half = std::max(0, (width() - tagLeft - margin - gap) / 2);
    lvTag_->setGeometry(tagLeft, top, half, listHeight);
    lvPagineTag_->setGeometry(tagLeft + half + gap, top, half, listHeight);
    const int bw = gap - toPixels(180), bh = toPixels(375), bx = tagLeft + half + (gap - bw) / 2;
    // The stack is four buttons with three 120-twip gaps. It is centred vertically on the lists,
    // or starts at their top when the lists are shorter than the stack.
    const int stack = 4 * bh + 3 * toPixels(120);
    int by = top + std::max(0, (listHeight - stack) / 2);
    for (QPushButton* b : {cmdAdd_, cmdRemove_, cmdSu_, cmdGiu_}) {
        b->setGeometry(bx, by, bw, bh);
        by += bh + toPixels(120);
    }
    // Each label takes its list's left edge and width, so the labels follow the list geometry set
    // just above.
    for (auto [label, list] : {std::pair{lblPagine_, lvPagine_}, std::pair{lblTag_, lvTag_}, std::pair{lblPagineTag_, lvPagineTag_}})
        label->setGeometry(list->x(), labelTop, list->width(), toPixels(LabelHeightTwips));
    for (KeyedList* list : {lvPagine_, lvTag_, lvPagineTag_}) {
        // Column 0 fills the list's width less 60 twips. In the chosen-tags list, the Ordine
        // column keeps its own width, which is subtracted as well.
        const int first = std::max(0, list->width() - toPixels(60) - (list == lvPagineTag_ ? list->columnWidth(1) : 0));
        list->setColumnWidth(0, double(EditorTwips::fromPixels(first)));
    }
}

// Returns -1 when no page is selected; every caller treats a negative value as "no page".
qint32 frmEditPagVis::paginaSelezionata() const {
    QTreeWidgetItem* row = lvPagine_->selectedRow();
    return row ? IDRiga(KeyedList::keyOf(row)) : -1;
}

void frmEditPagVis::CaricaPagine(int position) {
    // The helper returns the ID of the page it selected, or nothing when it selected none.
    if (auto id = ::CaricaPagine(*lvPagine_, position)) {
        CaricaTagPagina(*id);
    } else {
        // No page: nothing of a deleted page stays on show.
        lvPagineTag_->clear();
        // With the chosen list empty, TagInPagina is false for every tag, so every tag becomes
        // available.
        CaricaTagDisponibili();
    }
}

void frmEditPagVis::CaricaTagPagina(qint32 ID_Pagina) {
    ::CaricaTagPagina(*lvPagineTag_, ID_Pagina);
    // The available list must be rebuilt after the chosen list, because it excludes tags by
    // looking them up among the chosen rows.
    CaricaTagDisponibili();
}

void frmEditPagVis::CaricaTagDisponibili() {
    // The selected key is remembered and reselected after the rebuild, as long as that tag is
    // still available.
    const QString selected = lvTag_->selectedKey();
    lvTag_->clear();
    for (const auto& entry : oTags()) {
        const Tag& tag = *entry.tag;
        if (!TagInPagina(qint32(tag.ID_Tag()))) lvTag_->addRow(KeyID(qint32(tag.ID_Tag())), {tag.Nome()});
    }
    lvTag_->applySort();
    if (!selected.isEmpty()) lvTag_->selectKey(selected);
}

// Looks the tag up by key among the rows of the chosen list, not in the database. The answer is
// therefore only as current as the last CaricaTagPagina.
bool frmEditPagVis::TagInPagina(qint32 ID_Tag) const { return lvPagineTag_->row(KeyID(ID_Tag)) != nullptr; }

void frmEditPagVis::SelezionaRiga(KeyedList& list) {
    const int position = list.selectedPosition();
    // Moves the selection one row up, but not from position 1. For example, if the tag at position
    // 3 is selected, row 2 becomes selected; after the reload drops the moved tag,
    // CaricaTagDisponibili reselects row 2's key.
    if (position > 1) list.selectRow(list.rowAt(position - 1));
}

void frmEditPagVis::lvPagine_Click() {
    const qint32 id = paginaSelezionata();
    // A negative ID means no page is selected, and the tag lists are left as they are.
    if (id >= 0) CaricaTagPagina(id);
}

void frmEditPagVis::cmdAdd_Click() {
    QTreeWidgetItem* tag = lvTag_->selectedRow();
    const qint32 pagina = paginaSelezionata();
    // Both a tag to add and a page to add it to are needed; otherwise nothing happens.
    if (!tag || pagina < 0) return;
    AggiungiTagPagina(pagina, IDRiga(KeyedList::keyOf(tag)));
    // The selection moves up before the reload, so the neighbour above the added tag is the one
    // still selected afterwards.
    SelezionaRiga(*lvTag_);
    CaricaTagPagina(pagina);
}

void frmEditPagVis::cmdRemove_Click() {
    QTreeWidgetItem* tag = lvPagineTag_->selectedRow();
    const qint32 pagina = paginaSelezionata();
    if (!tag || pagina < 0) return;
    RimuoviTagPagina(pagina, IDRiga(KeyedList::keyOf(tag)));
    SelezionaRiga(*lvPagineTag_);
    CaricaTagPagina(pagina);
}

void frmEditPagVis::cmdSu_Click() {
    QTreeWidgetItem* tag = lvPagineTag_->selectedRow();
    const qint32 pagina = paginaSelezionata();
    if (!tag || pagina < 0) return;
    // true moves the tag up in the page's order; cmdGiu_Click passes false to move it down.
    SpostaTagPagina(pagina, IDRiga(KeyedList::keyOf(tag)), true);
    CaricaTagPagina(pagina);
}

void frmEditPagVis::cmdGiu_Click() {
    QTreeWidgetItem* tag = lvPagineTag_->selectedRow();
    const qint32 pagina = paginaSelezionata();
    if (!tag || pagina < 0) return;
    SpostaTagPagina(pagina, IDRiga(KeyedList::keyOf(tag)), false);
    CaricaTagPagina(pagina);
}

void frmEditPagVis::cmdAggiungi_Click() {
    Recordset& rs = DE().rsPagineVisualizzazione();
    // The loop asks again only after a duplicate name. A cancelled or empty answer, any other
    // error, or a successful save ends it.
    for (;;) {
        const InputBoxResult answer =
            messageService().inputBox(QStringLiteral("Nome della nuova Pagina:"), QStringLiteral("Pagina"), ultimoNome_);
        if (!answer.accepted || answer.text.isEmpty()) return;
        // The typed name becomes the default of the next prompt, so a refused name can be edited
        // rather than retyped.
        ultimoNome_ = answer.text;
        qint32 id = 0;
        try {
            ApriRs(rs);
            rs.AddNew();
            rs.setField(QStringLiteral("Nome"), answer.text);
            rs.Update();
            // The new page's ID is read from the row once Update has stored it.
            id = rs.Field(QStringLiteral("ID_Pagina")).toInt();
        } catch (const AppError& e) {
            try {
                // The pending new row is cancelled so the shared recordset is not left in add
                // mode. Errors from cancelling are swallowed so the message below still shows.
                if (rs.isOpen() && rs.EditMode() != EditMode::None) rs.CancelUpdate();
            } catch (...) {
            }
            if (e.Number() == DbError::RowRefused) {
                messageService().msgBox(QStringLiteral("Valore duplicato!"), MsgBox::OKOnly);
                continue;  // asked again with the refused name
            }
            messageService().msgBox(QStringLiteral("Errore N° %1: %2").arg(e.Number()).arg(e.Description()), MsgBox::OKOnly);
            return;
        }
        ::CaricaPagine(*lvPagine_, 0);
        lvPagine_->selectKey(KeyID(id));
        CaricaPagine(lvPagine_->selectedPosition());
        return;
    }
}

void frmEditPagVis::cmdElimina_Click() {
    const qint32 pagina = paginaSelezionata();
    if (pagina < 0) return;
    // The position to select after the deletion: the row above, or the first row when the deleted
    // page was first. For example, deleting the page at position 3 selects the page at position 2.
    const int dopo = std::max(1, lvPagine_->selectedPosition() - 1);
    Recordset& rs = DE().rsPagineVisualizzazione();
    try {
        ApriRs(rs);
        rs.MoveFirst();
        rs.Find(QStringLiteral("ID_Pagina=") + QString::number(pagina));
        // Any AppError from moving, finding or deleting lands in the catch, which always shows the
        // schedule message.
        rs.Delete();
    } catch (const AppError&) {
        messageService().msgBox(
            QStringLiteral("Impossibile cancellare la voce selezionata!\n\nReport presente in almeno una Schedulazione."),
            MsgBox::OKOnly | MsgBox::Information);
        try {
            if (rs.isOpen() && rs.EditMode() != EditMode::None) rs.CancelUpdate();
        } catch (...) {
        }
        return;
    }
    // Reloads the pages and selects the neighbour. With no pages left, CaricaPagine clears the
    // chosen list and shows every tag as available.
    CaricaPagine(dopo);
}
