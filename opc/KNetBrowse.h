#pragma once
// The configurator's computer browser: the local computer and the computers of the network (from
// NetResource) in a tree; expanding a computer lists its OPC servers (GetOPCServers), expanding a
// container lists its resources; a double-clicked server is reported with ConnettiOPCServer.
// Every node is listed once.
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QTreeWidget;
class QTreeWidgetItem;
class NetResource;
class NetworkProvider;

class KNetBrowse : public QObject {
    Q_OBJECT
public:
    using ImageList = QHash<QString, QIcon>;
    static constexpr int KeyRole = Qt::UserRole;
    static constexpr int ImageRole = Qt::UserRole + 1;
    static constexpr int TagRole = Qt::UserRole + 2;  // "N" not yet listed, "Y" listed, empty for a server

    explicit KNetBrowse(QObject* parent = nullptr);
    ~KNetBrowse() override;

    // Fills the first level: "PC Locale" and the top-level resources of the network (through the
    // given provider; none: the process's default).
    void Init(QTreeWidget* tv, const ImageList& il, std::shared_ptr<NetworkProvider> provider = nullptr);

    // Control events (connected by Init; public so that tests can raise them).
    void NodeExpand(QTreeWidgetItem* Node);
    void NodeClick(QTreeWidgetItem* Node);
    void DblClick();

    // Where the ProgIDs of a computer come from: OPCServer's GetOPCServers unless replaced (tests).
    using ServerLister = std::function<QStringList(const QString& computer)>;
    void setServerLister(ServerLister f) { serverLister_ = std::move(f); }

    // The node with a key, or null.
    QTreeWidgetItem* Nodo(const QString& key) const;
    static QString Key(const QTreeWidgetItem* n);
    static QString Tag(const QTreeWidgetItem* n);
    static QString ImageKey(const QTreeWidgetItem* n);

protected:
    // A double click on the tree's empty area goes to DblClick too, for the node clicked last.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void ConnettiOPCServer(const QString& ProgID, const QString& Node);

private:
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& key, const QString& text, const QString& image,
                             const QString& tag);
    void addPlaceholder(QTreeWidgetItem* node, const QString& image);
    void listaServer(QTreeWidgetItem* node, const QString& computer);

    QPointer<QTreeWidget> m_TreeView;
    QPointer<QWidget> host_;
    std::unique_ptr<NetResource> root_;
    ImageList images_;
    QHash<QString, QTreeWidgetItem*> nodes_;
    QTreeWidgetItem* lastClicked_ = nullptr;
    ServerLister serverLister_;
};
