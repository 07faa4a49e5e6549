/*
 * Builds a network tree that is filled on demand. Each unlisted node gets a child placeholder
 * keyed as its own key plus "_FAKE", so it shows an expander, and the first NodeExpand swaps that
 * placeholder for the real children. addNode records keyed nodes in nodes_ for lookup by key. The
 * Tag role tells an unlisted node ("N"), a listed one ("Y") and a server (empty) apart. A click
 * stores the node; a double click, on an item or on the empty area through eventFilter, sends the
 * last clicked server as ConnettiOPCServer.
 */
#include "KNetBrowse.h"

#include <QApplication>
#include <QTreeWidget>
#include <algorithm>

#include "AppError.h"
#include "MessageService.h"
#include "NetResource.h"
#include "OPCServer.h"
#include "TreeEmptyArea.h"

namespace {
const QString PcLocale = QStringLiteral("PC Locale");
const QString Fake = QStringLiteral("_FAKE");
}  // namespace

KNetBrowse::KNetBrowse(QObject* parent) : QObject(parent) {}
KNetBrowse::~KNetBrowse() = default;

QString KNetBrowse::Key(const QTreeWidgetItem* n) { return n ? n->data(0, KeyRole).toString() : QString(); }
QString KNetBrowse::Tag(const QTreeWidgetItem* n) { return n ? n->data(0, TagRole).toString() : QString(); }
QString KNetBrowse::ImageKey(const QTreeWidgetItem* n) { return n ? n->data(0, ImageRole).toString() : QString(); }

QTreeWidgetItem* KNetBrowse::Nodo(const QString& key) const { return nodes_.value(key, nullptr); }

QTreeWidgetItem* KNetBrowse::addNode(QTreeWidgetItem* parent, const QString& key, const QString& text,
                                     const QString& image, const QString& tag) {
    auto* n = new QTreeWidgetItem();
    n->setText(0, text);
    n->setData(0, KeyRole, key);
    n->setData(0, ImageRole, image);
    n->setData(0, TagRole, tag);
    if (!image.isEmpty()) n->setIcon(0, images_.value(image));
    if (parent)
        parent->addChild(n);
    else
        m_TreeView->addTopLevelItem(n);
    // Server nodes carry an empty key and so never enter nodes_; a later node with an equal key
    // replaces the earlier one in the hash.
    if (!key.isEmpty()) nodes_.insert(key, n);
    return n;
}

void KNetBrowse::addPlaceholder(QTreeWidgetItem* node, const QString& image) {
    // Deriving the key from the parent's key is how NodeExpand finds and deletes the placeholder.
    addNode(node, Key(node) + Fake, QStringLiteral("FAKE"), image, QString());
}

void KNetBrowse::Init(QTreeWidget* tv, const ImageList& il, std::shared_ptr<NetworkProvider> provider) {
    m_TreeView = tv;
    host_ = tv->window();
    images_ = il;
    root_ = provider ? std::make_unique<NetResource>(std::move(provider)) : std::make_unique<NetResource>();
    tv->setUniformRowHeights(true);
    // Destroying the tree widget deletes its items, so the hash and the last-clicked pointer are
    // emptied rather than left pointing at them.
    connect(tv, &QObject::destroyed, this, [this] {
        nodes_.clear();
        lastClicked_ = nullptr;
    });
    connect(tv, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* n) {
        try {
            NodeExpand(n);
        } catch (const AppError& e) {
            showStandardError(QStringLiteral("m_TreeView_Expand"), e);
        }
    });
    connect(tv, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* n) { NodeClick(n); });
    connect(tv, &QTreeWidget::itemDoubleClicked, this, [this] { DblClick(); });
    tv->viewport()->installEventFilter(this);

    QTreeWidgetItem* local = addNode(nullptr, PcLocale, PcLocale, QStringLiteral("locale"), QStringLiteral("N"));
    addPlaceholder(local, QString());
    try {
        for (NetResource* r : root_->Children().NewEnum()) {
            const QString type = r->ResourceTypeName();
            // A resource of type "Network" is shown as "PC Remoti", any other by its short name;
            // its lowercased type becomes the image key that NodeExpand checks.
            const QString text = type == QLatin1String("Network") ? QStringLiteral("PC Remoti") : r->ShortName();
            QTreeWidgetItem* n = addNode(nullptr, r->RemoteName(), text, type.toLower(), QStringLiteral("N"));
            addPlaceholder(n, QString());
            m_TreeView->scrollToItem(n);
        }
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("KNetBrowse - Init"), e);
    }
}

void KNetBrowse::NodeExpand(QTreeWidgetItem* Node) {
    if (!Node || Tag(Node) != QLatin1String("N")) return;
    if (QTreeWidgetItem* fake = Nodo(Key(Node) + Fake)) {
        nodes_.remove(Key(fake));
        delete fake;
    }
    // Setting "Y" before listing means a second expansion does nothing, even if the listing below
    // fails or finds nothing.
    Node->setData(0, TagRole, QStringLiteral("Y"));
    const QString image = ImageKey(Node);
    if (image == QLatin1String("locale")) {
        listaServer(Node, QString());
        return;
    }
    if (image == QLatin1String("server")) {
        listaServer(Node, Node->text(0));
        return;
    }
    // A container: walk from the root resource down the chain of keys to the node's resource.
    QStringList chain;
    // The chain starts with the top-level node's key, so that key is looked up among the root's
    // children and each deeper key among the previous resource's children.
    for (QTreeWidgetItem* n = Node; n; n = n->parent()) chain.prepend(Key(n));
    NetResource* r = root_.get();
    for (const QString& key : chain) {
        r = r ? r->Children().Item(key) : nullptr;
        // A key not found ends the walk, leaving the node marked listed with no children.
        if (!r) return;
    }
    for (NetResource* child : r->Children().NewEnum()) {
        QTreeWidgetItem* n = addNode(Node, child->RemoteName(), child->ShortName(), child->ResourceTypeName().toLower(),
                                     QStringLiteral("N"));
        // Printers get no placeholder and so show no expander.
        if (child->ResourceType() != NetResourceTypes::Printer) addPlaceholder(n, QStringLiteral("server"));
    }
}

void KNetBrowse::listaServer(QTreeWidgetItem* node, const QString& computer) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        QStringList progIDs;
        if (serverLister_) {
            progIDs = serverLister_(computer);
        } else {
            OPCServer server;
            progIDs = server.GetOPCServers(computer);
        }
        // std::sort compares UTF-16 code units, so "Zeta" comes before "alpha".
        std::sort(progIDs.begin(), progIDs.end());  // plain text order: upper case first
        // ProgID nodes have no key and an empty tag, which is how DblClick recognises a server.
        for (const QString& id : progIDs) addNode(node, QString(), id, QStringLiteral("opc"), QString());
        QApplication::restoreOverrideCursor();
    } catch (const AppError& e) {
        // The cursor is restored on the error path too, before the message box opens.
        QApplication::restoreOverrideCursor();
        messageService().msgBox(QStringLiteral("%1 - %2 - %3").arg(e.Number()).arg(e.Description(), computer), MsgBox::OKOnly,
                                QString());
    }
}

void KNetBrowse::NodeClick(QTreeWidgetItem* Node) { lastClicked_ = Node; }

bool KNetBrowse::eventFilter(QObject* watched, QEvent* event) {
    if (doppioClicSulVuoto(m_TreeView, watched, event)) DblClick();
    return QObject::eventFilter(watched, event);
}

void KNetBrowse::DblClick() {
    QTreeWidgetItem* node = lastClicked_;
    // lastClicked_ is cleared first, so each click supports one double click; a further double
    // click on the empty area without a new click does nothing.
    lastClicked_ = nullptr;
    try {
        if (!node || !Tag(node).isEmpty() || !node->parent()) return;
        QTreeWidgetItem* parent = node->parent();
        // A server under "PC Locale" is sent with an empty node name; otherwise the parent's text,
        // the computer's name, is sent.
        emit ConnettiOPCServer(node->text(0), Key(parent) == PcLocale ? QString() : parent->text(0));
    } catch (const AppError& e) {
        messageService().msgBox(QStringLiteral("Numbero: %1\r\nDescrizione: %2\r\nPosizione: frmMain - m_TreeView_DblClick")
                                    .arg(e.Number())
                                    .arg(e.Description()),
                                MsgBox::Exclamation, QString());
    }
}
