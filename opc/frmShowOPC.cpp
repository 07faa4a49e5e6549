/*
 * Presents a copy of the connection tree so the user can pick an item node, then writes that
 * node's path into the text box tb. Form_Load restores the window geometry from the configuration
 * file and rebuilds the tree from the shared client state. resizeEvent keeps the tree above a
 * bottom strip of buttons. done calls Form_Unload, so every way of closing writes the geometry
 * back once. Geometry is stored in twips and converted to pixels at a fixed 15 twips per pixel.
 */
#include "frmShowOPC.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>
#include <cmath>

#include "Ini.h"
#include "KtvConnessioni.h"
#include "MessageService.h"
#include "OpcClientState.h"
#include "OpcDialogParts.h"
#include "OpcIcons.h"
#include "TreeColumnFit.h"

namespace {
constexpr int TwipsPerPixel = 15;
// Integer division truncates, so the 4000 by 6000 twip minimum becomes 266 by 400 pixels.
int px(qint64 twips) { return int(twips / TwipsPerPixel); }
int tw(int pixels) { return pixels * TwipsPerPixel; }

constexpr int MinWidth = 4000, MinHeight = 6000;  // twips
const QString Section = QStringLiteral("frmShowOPC");
constexpr int Margin = 120;  // twips around the tree

// Returns fallback when the stored text is not a whole number or lies beyond one million in either
// sign. For example, -300 passes, while "abc" or 2000000 give fallback.
qint64 storedNumber(const Ini& ini, const QString& key, qint64 fallback) {
    bool ok = false;
    const qint64 v = ini.LeggiChiave(key, QString::number(fallback)).trimmed().toLongLong(&ok);
    return ok && std::llabs(v) <= 1'000'000 ? v : fallback;
}

// Rebuilds the subtree depth first with new items, carrying over the text, icon and the two key
// roles. Other data, such as TagRole, is not copied.
void copyChildren(const QTreeWidgetItem* from, QTreeWidgetItem* to) {
    for (int i = 0; i < from->childCount(); ++i) {
        const QTreeWidgetItem* c = from->child(i);
        auto* n = new QTreeWidgetItem(to);
        n->setText(0, c->text(0));
        n->setIcon(0, c->icon(0));
        n->setData(0, KtvConnessioni::KeyRole, c->data(0, KtvConnessioni::KeyRole));
        n->setData(0, KtvConnessioni::KeyImageRole, c->data(0, KtvConnessioni::KeyImageRole));
        copyChildren(c, n);
    }
}
}  // namespace

frmShowOPC::frmShowOPC(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmShowOPC"));
    setWindowTitle(QStringLiteral("  Selezione OPC Item"));
    tv = new QTreeWidget(this);
    tv->setObjectName(QStringLiteral("tv"));
    tv->setHeaderHidden(true);
    tv->setUniformRowHeights(true);
    TreeColumnFit::install(tv);
    pic = new QWidget(this);
    pic->setObjectName(QStringLiteral("pic"));
    auto* annulla = OpcDialogParts::button(pic, "cmdAnnulla", QStringLiteral("&Annulla"));
    auto* seleziona = OpcDialogParts::button(pic, "cmdSeleziona", QStringLiteral("&Seleziona"));
    auto* row = new QHBoxLayout(pic);
    row->setContentsMargins(8, 4, 8, 8);
    row->addStretch();
    row->addWidget(annulla);
    row->addWidget(seleziona);
    pic->setFixedHeight(pic->sizeHint().height());
    connect(annulla, &QPushButton::clicked, this, &QDialog::reject);
    connect(seleziona, &QPushButton::clicked, this, &frmShowOPC::Seleziona);
    connect(tv, &QTreeWidget::itemDoubleClicked, this, [this] { Seleziona(); });
    setMinimumSize(px(MinWidth), px(MinHeight));
}

frmShowOPC::~frmShowOPC() = default;

void frmShowOPC::Form_Load() {
    Ini ini;
    ini.setFile(FileConfigurazione);
    ini.setSezione(Section);
    // Stored sizes below the minimum are raised to it. Left and Top default to 200 twips, which is
    // 13 pixels.
    const int width = std::max<int>(MinWidth, int(storedNumber(ini, QStringLiteral("Width"), MinWidth)));
    const int height = std::max<int>(MinHeight, int(storedNumber(ini, QStringLiteral("Height"), MinHeight)));
    move(px(storedNumber(ini, QStringLiteral("Left"), 200)), px(storedNumber(ini, QStringLiteral("Top"), 200)));
    resize(px(width), px(height));

    KtvConnessioni* conn = opcClientState().tvConnessioni;
    QTreeWidget* source = conn ? conn->tree() : nullptr;
    if (!source) return;
    // The copy starts at the node keyed "ROOT". If there is no connection tree or no such node,
    // the picker stays empty, though its geometry has already been restored.
    QTreeWidgetItem* root = conn->Nodo(QStringLiteral("ROOT"));
    if (!root) return;
    auto* copy = new QTreeWidgetItem();
    copy->setText(0, root->text(0));
    copy->setIcon(0, root->icon(0));
    copy->setData(0, KtvConnessioni::KeyRole, root->data(0, KtvConnessioni::KeyRole));
    copy->setData(0, KtvConnessioni::KeyImageRole, root->data(0, KtvConnessioni::KeyImageRole));
    copyChildren(root, copy);
    tv->addTopLevelItem(copy);
    tv->expandAll();
}

QString frmShowOPC::PercorsoItem(const QTreeWidgetItem* node) {
    QStringList parts;
    for (const QTreeWidgetItem* n = node; n; n = n->parent()) parts.prepend(n->text(0));
    // The root's text ("Server Connessi") and its "\" go.
    parts.removeFirst();
    return parts.join(u'\\');
}

void frmShowOPC::Seleziona() {
    QTreeWidgetItem* node = tv->currentItem();
    if (!node) return;
    // Only nodes whose key begins with 'I' are items; servers, groups and the root are refused.
    if (!KtvConnessioni::Key(node).startsWith(u'I')) {
        messageService().msgBox(QStringLiteral("Selzionare un OPC Item!"), MsgBox::Exclamation,
                                QStringLiteral("Attenzione!"));
        return;
    }
    if (tb) tb->setText(PercorsoItem(node));
    accept();
}

void frmShowOPC::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The tree is inset by half the margin (60 twips, or 4 pixels) and shrunk by the full margin
    // and by the strip's height, but it is kept at least 1 pixel in each direction.
    const int w = tw(width()), h = tw(height());
    pic->setGeometry(0, height() - pic->height(), width(), pic->height());
    tv->setGeometry(px(Margin / 2), px(Margin / 2), std::max(1, px(w - Margin)),
                    std::max(1, px(h - Margin) - pic->height()));
}

void frmShowOPC::Form_Unload() {
    // unloaded_ makes the write happen only once. Nothing is written when there is no file name,
    // and a minimized window's geometry is not stored.
    if (unloaded_ || FileConfigurazione.isEmpty() || isMinimized()) return;
    unloaded_ = true;
    Ini ini;
    ini.setFile(FileConfigurazione);
    ini.setSezione(Section);
    ini.ScriviChiave(QStringLiteral("Width"), QString::number(tw(width())));
    ini.ScriviChiave(QStringLiteral("Height"), QString::number(tw(height())));
    ini.ScriviChiave(QStringLiteral("Left"), QString::number(tw(x())));
    ini.ScriviChiave(QStringLiteral("Top"), QString::number(tw(y())));
}

// Accept, reject and Seleziona all close through here, so the geometry is stored before the dialog
// closes.
void frmShowOPC::done(int result) {
    Form_Unload();
    QDialog::done(result);
}
