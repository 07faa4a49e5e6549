/*
 * Shows one OPC server's address space as a tree and reports chosen items with ConnettiOPCItem.
 * AggiornaOPCServer puts a single root with a placeholder. The root's first expansion reads the
 * whole space through a browser that exists only during the read, and loaded_ then blocks another
 * read until the server changes or Clear runs. Double clicks, AggiungiTutto and AggiungiRamo all
 * end in segnala.
 */
#include "KOPCBrowse.h"

#include <QMenu>
#include <QTreeWidget>

#include "AppError.h"
#include "GestoreMenu.h"
#include "KOPCServer.h"
#include "KtvConnessioni.h"
#include "MessageService.h"
#include "OPCBrowser.h"
#include "OPCServer.h"
#include "OpcClientState.h"
#include "TreeEmptyArea.h"

namespace {
const QString RootKey = QStringLiteral("ROOT");
const QString FakeKey = QStringLiteral("FAKE");
const QString Branch = QStringLiteral("nodo");
const QString Leaf = QStringLiteral("item");

void showDblClickError(qint64 number, const QString& description) {
    messageService().msgBox(QStringLiteral("Numbero: %1\r\nDescrizione: %2\r\nPosizione: frmMain - m_TreeView_DblClick")
                                .arg(number)
                                .arg(description),
                            MsgBox::Exclamation, QString());
}
}  // namespace

KOPCBrowse::KOPCBrowse(QObject* parent) : QObject(parent) {}
KOPCBrowse::~KOPCBrowse() = default;

QString KOPCBrowse::Key(const QTreeWidgetItem* node) { return node ? node->data(0, KeyRole).toString() : QString(); }
QString KOPCBrowse::ImageKey(const QTreeWidgetItem* node) {
    return node ? node->data(0, ImageRole).toString() : QString();
}

void KOPCBrowse::Init(QTreeWidget* tv, const ImageList& il, QMenu* Menu) {
    m_TreeView = tv;
    host_ = tv->window();
    menu_ = Menu;
    images_ = il;
    loaded_ = false;
    tv->setUniformRowHeights(true);
    tv->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tv, &QTreeWidget::itemExpanded, this, &KOPCBrowse::NodeExpand);
    connect(tv, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* n) { NodeClick(n); });
    connect(tv, &QTreeWidget::itemDoubleClicked, this, [this] { DblClick(); });
    tv->viewport()->installEventFilter(this);
    // The context-menu request is routed through MouseDown so that the item under the pointer
    // becomes current before the menu opens.
    connect(tv, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        try {
            MouseDown(Qt::RightButton, pos);
        } catch (const AppError& e) {
            showStandardError(QStringLiteral("m_TreeView_MouseDown"), e);
        }
    });
}

QTreeWidgetItem* KOPCBrowse::makeNode(const QString& key, const QString& text, const QString& image) const {
    auto* n = new QTreeWidgetItem();
    n->setText(0, text);
    n->setData(0, KeyRole, key);
    n->setData(0, ImageRole, image);
    if (!image.isEmpty()) n->setIcon(0, images_.value(image));
    return n;
}

void KOPCBrowse::Clear() {
    server_ = nullptr;
    lastClicked_ = nullptr;
    if (m_TreeView) m_TreeView->clear();
    loaded_ = false;
}

void KOPCBrowse::AggiornaOPCServer(KOPCServer* KServer) {
    if (!KServer || !m_TreeView) return;
    // Choosing the server already shown, compared by Key, keeps the tree and its loaded state.
    if (server_ && server_->Key() == KServer->Key()) return;
    server_ = KServer;
    lastClicked_ = nullptr;
    m_TreeView->clear();
    const QString name = KServer->S()->ServerName();
    const QString node = KServer->S()->ServerNode();
    // A server with neither name nor node leaves the tree empty.
    if (name.isEmpty() && node.isEmpty()) return;
    const QString text = node.isEmpty() ? QStringLiteral("[PC locale] ") + name
                                        : QStringLiteral("[") + node + QStringLiteral("] ") + name;
    QTreeWidgetItem* root = makeNode(RootKey, text, QStringLiteral("opc"));
    root->addChild(makeNode(FakeKey, QStringLiteral("FAKE"), QString()));
    m_TreeView->addTopLevelItem(root);
    m_TreeView->setCurrentItem(root);
    loaded_ = false;
}

void KOPCBrowse::NodeExpand(QTreeWidgetItem* Node) {
    // Only the root is read; branches get all their children during that one read, so expanding
    // them does nothing here.
    if (!Node || loaded_ || Key(Node) != RootKey) return;
    // The placeholder is always the root's only child when it is not yet loaded.
    delete Node->takeChild(0);  // the placeholder
    try {
        caricaSpazio(Node);
    } catch (const AppError& e) {
        // The server failed or stopped answering while its space was read: what was read goes,
        // the placeholder comes back (expanding again reads the space again) and the error list
        // says why.
        browser_.reset();
        qDeleteAll(Node->takeChildren());
        Node->addChild(makeNode(FakeKey, QStringLiteral("FAKE"), QString()));
        Node->setExpanded(false);
        if (KtvConnessioni* tree = opcClientState().tvConnessioni)
            tree->AggiungiErrore(server_ ? server_->S()->ServerName() : Node->text(0),
                                 static_cast<qint32>(e.Number()), e.Description());
        return;
    }
    loaded_ = true;
    browser_.reset();
}

void KOPCBrowse::caricaSpazio(QTreeWidgetItem* root) {
    if (!server_) return;
    const std::shared_ptr<OPCServer> S = server_->S();
    // When the state is not 1, nothing is read, yet NodeExpand still sets loaded_, so the root
    // stays empty until the server is changed.
    if (!S || S->ServerState() != 1) return;
    browser_ = browserFactory_ ? browserFactory_(*S) : S->CreateBrowser();
    if (!browser_) return;
    browser_->setAccessRights(0);
    QList<QTreeWidgetItem*> nodes;
    // Organization 1 is walked as a tree from the root; 2 is listed as flat leaves; any other
    // value adds nothing.
    switch (browser_->Organization()) {
        case 1:
            browser_->MoveToRoot();
            caricaLivello(root);
            break;
        case 2:
            browser_->ShowLeafs();
            // Browser items are numbered from 1 to Count.
            for (qint32 i = 1; i <= browser_->Count(); ++i) {
                const QString name = browser_->Item(i);
                nodes << makeNode(browser_->GetItemID(name), name, Leaf);
            }
            root->addChildren(nodes);
            break;
        default: break;
    }
}

// The branches at the browser's position go under `parent`, each with its own branches and leaves;
// leaves at the position itself are the caller's (a hierarchical root's leaves are never listed).
void KOPCBrowse::caricaLivello(QTreeWidgetItem* parent) {
    browser_->ShowBranches();
    const qint32 n = browser_->Count();
    for (qint32 i = 1; i <= n; ++i) {
        const QString name = browser_->Item(i);
        QTreeWidgetItem* branch = makeNode(browser_->GetItemID(name), name, Branch);
        parent->addChild(branch);
        // The browser's current list is replaced by the recursion and by ShowLeafs. MoveDown and
        // MoveUp return the position to this level, and ShowBranches again restores the list that
        // Item(i) indexes on the next turn.
        browser_->MoveDown(name);
        browser_->ShowBranches();
        if (browser_->Count() > 0) caricaLivello(branch);
        browser_->ShowLeafs();
        QList<QTreeWidgetItem*> leaves;
        for (qint32 j = 1; j <= browser_->Count(); ++j) {
            const QString leaf = browser_->Item(j);
            leaves << makeNode(browser_->GetItemID(leaf), leaf, Leaf);
        }
        branch->addChildren(leaves);
        browser_->MoveUp();
        browser_->ShowBranches();
    }
}

void KOPCBrowse::segnala(QTreeWidgetItem* leaf) {
    emit ConnettiOPCItem(Key(leaf));
    // Marks the connection set as changed after each reported item.
    opcClientState().ConnessioniModificate = true;
}

void KOPCBrowse::AggiungiTutto() {
    if (!m_TreeView) return;
    // Works only when the first top-level item is the root. It is read first if needed; then each
    // branch is added whole and each leaf directly under the root is reported.
    QTreeWidgetItem* root = m_TreeView->topLevelItemCount() ? m_TreeView->topLevelItem(0) : nullptr;
    if (!root || Key(root) != RootKey) return;
    NodeExpand(root);
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* c = root->child(i);
        if (ImageKey(c) == Branch)
            AggiungiRamo(c);
        else if (ImageKey(c) == Leaf)
            segnala(c);
    }
}

void KOPCBrowse::AggiungiRamo(QTreeWidgetItem* Nodo) {
    if (!Nodo) {
        if (!m_TreeView) return;
        Nodo = m_TreeView->currentItem();
        // With no node given, the current item is used, and a current leaf stands for its parent
        // branch; an unread root is read first.
        if (Nodo && ImageKey(Nodo) == Leaf) Nodo = Nodo->parent();
        if (!Nodo) return;
        if (Key(Nodo) == RootKey) NodeExpand(Nodo);
    }
    for (int i = 0; i < Nodo->childCount(); ++i) {
        QTreeWidgetItem* c = Nodo->child(i);
        if (ImageKey(c) == Branch)
            AggiungiRamo(c);
        else if (ImageKey(c) == Leaf)
            segnala(c);
    }
}

void KOPCBrowse::NodeClick(QTreeWidgetItem* Node) { lastClicked_ = Node; }

bool KOPCBrowse::eventFilter(QObject* watched, QEvent* event) {
    if (doppioClicSulVuoto(m_TreeView, watched, event)) DblClick();
    return QObject::eventFilter(watched, event);
}

void KOPCBrowse::DblClick() {
    QTreeWidgetItem* node = lastClicked_;
    lastClicked_ = nullptr;
    try {
        // Only leaves are reported; a double click on a branch or the root does nothing.
        if (node && ImageKey(node) == Leaf) segnala(node);
    } catch (const AppError& e) {
        showDblClickError(e.Number(), e.Description());
    } catch (const std::exception& e) {
        // Standard exceptions are shown with number 0.
        showDblClickError(0, QString::fromLocal8Bit(e.what()));
    }
}

void KOPCBrowse::MouseDown(Qt::MouseButton Button, const QPoint& pos) {
    if (Button != Qt::RightButton || !m_TreeView || m_TreeView->topLevelItemCount() == 0) return;
    // A right click on an item makes it current, which AggiungiRamo uses when called without a
    // node; a click on empty space keeps the current item.
    if (QTreeWidgetItem* hit = m_TreeView->itemAt(pos)) m_TreeView->setCurrentItem(hit);
    oGestoreMenu().PopUp(host_, menu_);
}
