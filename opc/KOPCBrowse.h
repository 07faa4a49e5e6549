#pragma once
// The configurator's address-space browser: fills a tree with the branches and leaves (items) of
// the current server, read in one pass through the server's browser object when the root is first
// expanded. Chosen leaves are reported with ConnettiOPCItem: one by a double click, a branch or the
// whole space from the pop-up menu.
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class KOPCServer;
class OPCBrowser;
class OPCServer;

class KOPCBrowse : public QObject {
    Q_OBJECT
public:
    using ImageList = QHash<QString, QIcon>;
    static constexpr int KeyRole = Qt::UserRole;
    static constexpr int ImageRole = Qt::UserRole + 1;

    explicit KOPCBrowse(QObject* parent = nullptr);
    ~KOPCBrowse() override;

    void Init(QTreeWidget* tv, const ImageList& il, QMenu* Menu);
    // Every leaf of the space, depth first in tree order (loads the space first).
    void AggiungiTutto();
    // Every leaf below a branch; without one, below the selected node (its parent for a leaf).
    void AggiungiRamo(QTreeWidgetItem* Nodo = nullptr);
    void Clear();
    // Makes the server current; the same server again changes nothing.
    void AggiornaOPCServer(KOPCServer* KServer);

    // Control events (connected by Init; public so that tests can raise them).
    void NodeExpand(QTreeWidgetItem* Node);
    void NodeClick(QTreeWidgetItem* Node);
    void DblClick();
    void MouseDown(Qt::MouseButton Button, const QPoint& pos);

    bool caricato() const { return loaded_; }
    // Where the browser object comes from: the server's CreateBrowser unless replaced (tests and
    // benchmarks browse address spaces of their own).
    using BrowserFactory = std::function<std::unique_ptr<OPCBrowser>(OPCServer& server)>;
    void setBrowserFactory(BrowserFactory f) { browserFactory_ = std::move(f); }
    static QString Key(const QTreeWidgetItem* node);
    static QString ImageKey(const QTreeWidgetItem* node);

protected:
    // A double click on the tree's empty area goes to DblClick too, for the node clicked last.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void ConnettiOPCItem(const QString& ItemID);

private:
    void caricaSpazio(QTreeWidgetItem* root);
    void caricaLivello(QTreeWidgetItem* parent);
    QTreeWidgetItem* makeNode(const QString& key, const QString& text, const QString& image) const;
    void segnala(QTreeWidgetItem* leaf);

    QPointer<QTreeWidget> m_TreeView;
    QPointer<QWidget> host_;
    QPointer<QMenu> menu_;
    QPointer<KOPCServer> server_;
    std::unique_ptr<OPCBrowser> browser_;
    BrowserFactory browserFactory_;
    ImageList images_;
    bool loaded_ = false;
    QTreeWidgetItem* lastClicked_ = nullptr;
};
