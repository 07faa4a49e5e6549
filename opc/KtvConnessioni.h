#pragma once
// The engine behind the configurator's connection tree. Binds a tree (QTreeWidget: root, servers,
// groups, items; keyed nodes), the item list (QTreeWidget, one row per item node, same key) and
// the error list (QTreeWidget, four columns), keeps them in step with oServerOPC, and starts,
// connects and stops nodes with their subtrees on the OPC objects.
//
// A node's key is in column 0's Qt::UserRole, its image key in KeyImageRole, a server's computer
// (the node's tag) in TagRole. The image key is the only record of a node's state.
// Names that would not come back from a connection file (line breaks, a blank at either end) and
// empty names are refused where they enter the tree: the adding operations throw, renaming shows a
// message. Brackets are fine: only a line that starts with "[" opens a section.

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "OneBasedArray.h"
#include "OpcVariant.h"

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class KOPCServer;
class KOPCGroup;
class OPCItem;

// Node states (StatoNodoOPC); 4 and 5 are error images that count as stopped.
namespace StatoNodoOPC {
inline constexpr qint32 Avviato = 1;
inline constexpr qint32 Connesso = 2;
inline constexpr qint32 Fermo = 3;
inline constexpr qint32 ErroreConnessione = 4;
inline constexpr qint32 ErroreAvvio = 5;
}  // namespace StatoNodoOPC

class KtvConnessioni : public QObject {
    Q_OBJECT
public:
    static constexpr int KeyRole = Qt::UserRole;
    static constexpr int KeyImageRole = Qt::UserRole + 1;
    static constexpr int TagRole = Qt::UserRole + 2;

    using ImageList = QHash<QString, QIcon>;

    // The new object becomes the tree that receives the relayed OPC events
    // (opcClientState().tvConnessioni) until it is destroyed.
    explicit KtvConnessioni(QObject* parent = nullptr);
    ~KtvConnessioni() override;

    void Init(QTreeWidget* tv, QTreeWidget* lv1, QTreeWidget* lv2, const ImageList& il, QMenu* Menu = nullptr,
              QMenu* MenuErrori = nullptr);

    // --- States and the start / connect / stop cascade ---
    qint32 Stato(QTreeWidgetItem* Nodo) const;
    bool Avviato(QTreeWidgetItem* Nodo) const;
    bool Connesso(QTreeWidgetItem* Nodo) const;
    bool Fermo(QTreeWidgetItem* Nodo) const;
    // Without a node: the selected one; with none at all: nothing, true.
    bool Avvia(QTreeWidgetItem* ParNodo = nullptr);
    bool Connetti(QTreeWidgetItem* ParNodo = nullptr);
    bool Ferma(QTreeWidgetItem* ParNodo = nullptr);
    void FermaTutto();

    // --- Adding, removing, renaming, selecting ---
    // Throw AppError for a refused name or a missing parent / connection object.
    QTreeWidgetItem* AddServer(const QString& ProgID, const QString& Computer);
    QTreeWidgetItem* AddGroup(const QString& KeyServer, const QString& NomeGruppo, float DeadBand, qint32 TimeBias,
                              qint32 UpdateRate, const QString& DefaultAccessPath, bool DefaultIsActive,
                              qint16 DefaultRequestedDataType);
    QTreeWidgetItem* AddItem(const QString& KeyGruppo, const QString& ItemID);
    void Elimina(QTreeWidgetItem* ParNodo = nullptr);
    void EliminaTutto();
    QString KeyServer() const;
    QString KeyGruppo() const;
    QTreeWidgetItem* SelectedItem() const;

    // A run of additions (every item of a browsed space): the tree's and the item list's current
    // entries are set once, when the outermost run ends, instead of at each node added (a shown
    // view lays out all its rows whenever its current entry changes). Meanwhile SelectedItem(),
    // and all that depends on it, answers as if each had been set.
    class AggiunteInBlocco {
    public:
        explicit AggiunteInBlocco(KtvConnessioni* tv);
        ~AggiunteInBlocco();
        AggiunteInBlocco(const AggiunteInBlocco&) = delete;
        AggiunteInBlocco& operator=(const AggiunteInBlocco&) = delete;

    private:
        QPointer<KtvConnessioni> tv_;
    };

    // --- Item list values, writes, server texts, error list ---
    void ScritturaItem(const QString& Valore);
    void ServerShutDown(const QString& Reason, const QString& KeyServer);
    void AggiornaItem(qint32 TransactionID, qint32 NumItems, const OneBasedArray<qint32>& ClientHandles,
                      const OneBasedArray<OpcVariant>& ItemValues, const OneBasedArray<qint32>& Qualities,
                      const OneBasedArray<QDateTime>& TimeStamps);
    void AggiungiErrore(const QString& Sorgente, qint32 Codice, const QString& Descrizione);
    // The text of a value for the item list; throws AppError when it has no text. At most
    // MaxTestoValore characters of it are shown: a longer text is cut and ends with "…", a longer
    // array shows its first elements and "…".
    static constexpr int MaxTestoValore = 1000;
    static QString TestoValore(const OpcVariant& Valore);
    static QString TestoQualita(qint32 Qualita);
    QString TestoStatoServer(const QString& KeyServer) const;
    QString TestoBandwidth(const QString& KeyServer) const;

    // Proprietà: the properties dialog of the selected node (frmServer with the server's live data,
    // frmGruppo, frmItem), shown modally; nothing for the root or no node. Failures reach the caller.
    void Proprieta();

    // --- Connection file ---
    void SalvaSuFile(const QString& sFile);
    bool CaricaDaFile(const QString& sFile);

    // --- Lookups ---
    QTreeWidgetItem* Nodo(const QString& key) const;      // tree node by key, or null
    QTreeWidgetItem* RigaItem(const QString& key) const;  // item-list row by key, or null
    static QString Key(const QTreeWidgetItem* node);
    static QString ImageKey(const QTreeWidgetItem* node);
    // "R", "S", "G", "I", or empty for no node.
    static QString TipoNodo(const QTreeWidgetItem* node);

    // --- Control events (connected by Init; public so that a window can forward them) ---
    void NodeClick(QTreeWidgetItem* Node);
    void ItemClick(QTreeWidgetItem* Row);
    bool BeforeLabelEdit(QTreeWidgetItem* Node) const;
    // True when the new text was taken.
    bool AfterLabelEdit(QTreeWidgetItem* Node, const QString& NewString);
    // Mouse button pressed at a position of the widget's viewport: the right button opens the
    // connections menu (tree, item list) or the errors menu (error list) through oGestoreMenu.
    void m_tvConn_MouseDown(Qt::MouseButton Button, const QPoint& pos);
    void m_lvItem_MouseDown(Qt::MouseButton Button, const QPoint& pos);
    void m_lvErrori_MouseDown(Qt::MouseButton Button, const QPoint& pos);

    QTreeWidget* tree() const;
    QTreeWidget* itemList() const;
    QTreeWidget* errorList() const;

    // True when a name may enter the tree: not empty and TestoSalvabile.
    static bool NomeValido(const QString& nome);
    // True when a text survives a connection file: no line break, no blank at either end.
    static bool TestoSalvabile(const QString& testo);

signals:
    void AbilitazioneScrittura(bool Abilitazione);
    void ServerCorrente(KOPCServer* KServer);
    void Root();

private:
    // The nine state procedures.
    bool AvviaServer(QTreeWidgetItem* N);
    bool ConnettiServer(QTreeWidgetItem* N);
    bool FermaServer(QTreeWidgetItem* N);
    bool AvviaGruppo(QTreeWidgetItem* N);
    bool ConnettiGruppo(QTreeWidgetItem* N);
    bool FermaGruppo(QTreeWidgetItem* N);
    bool AvviaItem(QTreeWidgetItem* N);
    bool ConnettiItem(QTreeWidgetItem* N);
    bool FermaItem(QTreeWidgetItem* N);
    void ImpostaStato(QTreeWidgetItem* Nodo, qint32 Stato);
    // Runs the steps of one state procedure: a failure becomes an error row (node's text, code,
    // description) and the image failState, and the result false.
    bool statoProcedura(QTreeWidgetItem* node, qint32 failState, const std::function<void()>& steps);
    void CreaRoot();
    void DisabilitaScrittura();
    void abilitaProprieta(bool on);
    void VerificaScrittura(QTreeWidgetItem* Nodo);

    std::shared_ptr<KOPCServer> serverOf(QTreeWidgetItem* serverNode) const;
    std::shared_ptr<KOPCGroup> groupOf(QTreeWidgetItem* groupNode) const;
    std::shared_ptr<OPCItem> opcItemOf(QTreeWidgetItem* itemNode) const;
    void createOpcGroup(QTreeWidgetItem* N, bool active);
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& key, const QString& text);
    void removeNode(QTreeWidgetItem* node);
    void removeRow(const QString& key);
    void select(QTreeWidgetItem* node);
    void selectRow(QTreeWidgetItem* row);
    void endBulk();

    QPointer<QTreeWidget> m_tvConn;
    QPointer<QTreeWidget> m_lvItem;
    QPointer<QTreeWidget> m_lvErrori;
    QPointer<QMenu> menu_;
    QPointer<QMenu> menuErrori_;
    ImageList images_;
    QHash<QString, QTreeWidgetItem*> nodes_;
    QHash<QString, QTreeWidgetItem*> rows_;
    // Within a run of additions: its depth and the current entries still to be set.
    int bulk_ = 0;
    QTreeWidgetItem* pendingNode_ = nullptr;
    QTreeWidgetItem* pendingRow_ = nullptr;
};
