/*
 * Shows two name lists side by side, units of values on rsUdM and units of totals on rsUdMTot.
 * Each has add and delete buttons and rename by double click, all carried out by the ListaNomi
 * helpers. The lists keep their design width, and only their height follows the window. Each
 * list's buttons are placed under its left edge in the button bar. Column layouts are loaded with
 * CaricaColonneListView and saved back on unload or close.
 */
#include "frmUdM.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "DataStore.h"
#include "ListSupport.h"
#include "ListaNomi.h"
#include "modKEYID.h"
#include "modUtilityFile.h"
#include "modVerificaTesto.h"

namespace {
// Design widths and places of the two lists (they keep them when the window changes size).
constexpr int ListWidthTwips = 3900;
// The horizontal space between the right edge of lv and the left edge of lvTot.
constexpr int GapTwips = 120;
// The smallest window (DimensioneMinima of the resize handler).
constexpr int MinWidthTwips = 4150;
constexpr int MinHeightTwips = 6000;
}  // namespace

frmUdM::frmUdM(QWidget* parent) : ViewWindow(QStringLiteral("frmUdM"), QStringLiteral("  Unità di Misura"), parent) {
    setTitolo(QStringLiteral("Unità di Misura"));
    setMinimumSize(EditorTwips::toPixels(MinWidthTwips), EditorTwips::toPixels(MinHeightTwips));
    area_ = new LayoutArea(this);
    corpo()->addWidget(area_, 1);
    lv_ = new KeyedList(QStringLiteral("lv"), {QStringLiteral("Unità di Misura")}, true, area_);
    lvTot_ = new KeyedList(QStringLiteral("lvTot"), {QStringLiteral("Unità di Misura Totalizzazioni")}, true, area_);
    // Only the width is set here; x, y and height come from Form_Resize.
    lv_->resize(EditorTwips::toPixels(ListWidthTwips), lv_->height());
    lvTot_->resize(EditorTwips::toPixels(ListWidthTwips), lvTot_->height());
    // The buttons stand under the list they act on; placed by Form_Resize.
    pic_ = new QWidget(area_);
    pic_->setObjectName(QStringLiteral("pic"));
    // autoDefault is off so that a focused button does not become the window's default button.
    auto wire = [this](const char* name, const char* text, std::function<void()> handler) {
        QPushButton* b = new QPushButton(QString::fromUtf8(text), pic_);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        collegaClick(b, std::move(handler));
        return b;
    };
    cmdAggiungi_ = wire("cmdAggiungi", "&Aggiungi", [this] { cmdAggiungi_Click(); });
    cmdElimina_ = wire("cmdElimina", "&Elimina", [this] { cmdElimina_Click(); });
    cmdAggiungiTot_ = wire("cmdAggiungiTot", "&Aggiungi", [this] { cmdAggiungiTot_Click(); });
    cmdEliminaTot_ = wire("cmdEliminaTot", "&Elimina", [this] { cmdEliminaTot_Click(); });
    cmdChiudi_ = wire("cmdChiudi", "&Chiudi", [this] { cmdChiudi_Click(); });
    connect(lv_, &QTreeWidget::itemDoubleClicked, this,
            [this] { eseguiGestore(QStringLiteral("lv_DblClick"), [this] { lv_DblClick(); }); });
    connect(lvTot_, &QTreeWidget::itemDoubleClicked, this,
            [this] { eseguiGestore(QStringLiteral("lvTot_DblClick"), [this] { lvTot_DblClick(); }); });
    area_->onResize = [this] { Form_Resize(); };
    eseguiGestore(QStringLiteral("Form_Load frmUdM"), [this] { Form_Load(); });
}

// As in the other views, loaded_ makes the destructor's call a no-op after closeEvent, so the
// layouts are saved once.
frmUdM::~frmUdM() { Form_Unload(); }

void frmUdM::Form_Load() {
    loaded_ = true;
    WidgetLayout me(this);
    CaricaColonneListView(editorIni(), me, *lv_, true);
    CaricaColonneListView(editorIni(), me, *lvTot_, true);
    CaricaListe();
    // All five buttons, Chiudi included, are children of pic_, so hiding it hides them all.
    if (!editorModificheAbilitate()) pic_->hide();
}

void frmUdM::Form_Unload() {
    if (!loaded_) return;
    loaded_ = false;
    eseguiGestore(QStringLiteral("Form_Unload frmUdM"), [this] {
        WidgetLayout me(this);
        SalvaColonneListView(editorIni(), me, *lv_, true);
        SalvaColonneListView(editorIni(), me, *lvTot_, true);
    });
}

void frmUdM::closeEvent(QCloseEvent* event) {
    Form_Unload();
    ViewWindow::closeEvent(event);
}

void frmUdM::Form_Resize() {
    using EditorTwips::toPixels;
    const int barHeight = toPixels(ButtonBar::HeightTwips);
    const int listHeight = ButtonBar::place(pic_, area_);
    // The lists keep the width they were given in the constructor; only the height follows the
    // space the bar leaves.
    lv_->setGeometry(toPixels(30), toPixels(60), lv_->width(), listHeight);
    lvTot_->setGeometry(lv_->x() + lv_->width() + toPixels(GapTwips), toPixels(60), lvTot_->width(), listHeight);
    for (KeyedList* list : {lv_, lvTot_})
        list->setColumnWidth(0, double(EditorTwips::fromPixels(std::max(0, list->width() - toPixels(60)))));
    // Buttons are 1215 by 375 twips and centred in the bar height: by = (barHeight - bh) / 2.
    const int bw = toPixels(1215), bh = toPixels(375), by = (barHeight - bh) / 2, gap = toPixels(60);
    cmdAggiungi_->setGeometry(lv_->x(), by, bw, bh);
    cmdElimina_->setGeometry(lv_->x() + bw + gap, by, bw, bh);
    cmdAggiungiTot_->setGeometry(lvTot_->x(), by, bw, bh);
    cmdEliminaTot_->setGeometry(lvTot_->x() + bw + gap, by, bw, bh);
    // Chiudi sits 60 twips from the bar's right edge, but never left of the point two buttons past
    // lvTot's x. For example, with lvTot at x 270, bw 81 and gap 4, it stays at 440 or beyond and
    // does not cover cmdEliminaTot.
    cmdChiudi_->setGeometry(std::max(lvTot_->x() + 2 * (bw + gap), pic_->width() - bw - toPixels(60)), by, bw, bh);
}

void frmUdM::CaricaListe() {
    CaricaListaNomi(*lv_, DE().rsUdM(), TabellaNomi::UdM());
    CaricaListaNomi(*lvTot_, DE().rsUdMTot(), TabellaNomi::UdM());
}

// After a change both lists are refilled; the changed one selects its row, the other keeps none.
void frmUdM::cmdAggiungi_Click() {
    // The result tests true only when a unit was added; otherwise neither list is touched here.
    if (auto id = AggiungiNome(*lv_, DE().rsUdM(), TabellaNomi::UdM()))
        CaricaListaNomi(*lvTot_, DE().rsUdMTot(), TabellaNomi::UdM());
}

void frmUdM::cmdAggiungiTot_Click() {
    if (auto id = AggiungiNome(*lvTot_, DE().rsUdMTot(), TabellaNomi::UdM()))
        CaricaListaNomi(*lv_, DE().rsUdM(), TabellaNomi::UdM());
}

void frmUdM::cmdElimina_Click() {
    if (EliminaNome(*lv_, DE().rsUdM(), TabellaNomi::UdM())) CaricaListaNomi(*lvTot_, DE().rsUdMTot(), TabellaNomi::UdM());
}

void frmUdM::cmdEliminaTot_Click() {
    if (EliminaNome(*lvTot_, DE().rsUdMTot(), TabellaNomi::UdM())) CaricaListaNomi(*lv_, DE().rsUdM(), TabellaNomi::UdM());
}

void frmUdM::lv_DblClick() {
    if (RinominaNome(*lv_, DE().rsUdM(), TabellaNomi::UdM())) CaricaListaNomi(*lvTot_, DE().rsUdMTot(), TabellaNomi::UdM());
}

void frmUdM::lvTot_DblClick() {
    if (RinominaNome(*lvTot_, DE().rsUdMTot(), TabellaNomi::UdM())) CaricaListaNomi(*lv_, DE().rsUdM(), TabellaNomi::UdM());
}

void frmUdM::cmdChiudi_Click() { chiudiFinestra(this); }
