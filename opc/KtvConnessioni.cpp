/*
 * Runs the connection tree of servers, groups and items, together with the item list and the error
 * list. Node keys are a type letter (R, S, G, I), followed below the root by a number from
 * NuovoHandle. nodes_ and rows_ map these keys to tree nodes and list rows, and a node's state
 * lives only in its icon key. The start, connect and stop procedures move a node between states:
 * they bring up its parent first, cascade to its children, reach the OPC objects through
 * oServerOPC() and each server's KOPCGroups, and put their failures in the error list instead of
 * throwing. SalvaSuFile and CaricaDaFile write the whole tree to a sectioned connection file and
 * rebuild it from one.
 */
#include "KtvConnessioni.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <cmath>
#include <utility>

#include "AppError.h"
#include "GestoreMenu.h"
#include "Ini.h"
#include "KOPCGroup.h"
#include "KOPCServer.h"
#include "MessageService.h"
#include "OPCGroup.h"
#include "OPCItem.h"
#include "OpcClientState.h"
#include "OpcErrors.h"
#include "OpcServerRegistry.h"
#include "TimerService.h"
#include "frmGruppo.h"
#include "frmItem.h"
#include "frmServer.h"
#include "modOPC.h"

namespace {

// TipoNodo reads the first letter of a key, so this key makes the root type "R".
const QString RootKey = QStringLiteral("ROOT");
const QString PcLocale = QStringLiteral("PC Locale");

// Item-list columns.
constexpr int ColValore = 1;
constexpr int ColQualita = 2;
constexpr int ColTimeStamp = 3;
constexpr int ColGruppo = 4;
constexpr int ColServer = 5;
constexpr int ColComputer = 6;

// Any state not listed gives an empty key, which Stato later reads as Fermo. The two error keys
// are also read back as Fermo, because Stato recognises only "verde" and "gialla".
QString imageKeyOf(qint32 state) {
    switch (state) {
        case StatoNodoOPC::Avviato: return QStringLiteral("verde");
        case StatoNodoOPC::Connesso: return QStringLiteral("gialla");
        case StatoNodoOPC::Fermo: return QStringLiteral("rossa");
        case StatoNodoOPC::ErroreConnessione: return QStringLiteral("errore_gialla");
        case StatoNodoOPC::ErroreAvvio: return QStringLiteral("errore_verde");
        default: return QString();
    }
}

// Throwing helpers that share one number and text for each kind of failure; callers either let
// these reach a catch that shows the standard error box or lists the error, or they skip a file
// entry.
[[noreturn]] void objectNotSet() {
    throw AppError(91, QStringLiteral("Variabile oggetto o variabile del blocco With non impostata"));
}

[[noreturn]] void elementNotFound() { throw AppError(35601, QStringLiteral("Elemento non trovato")); }

[[noreturn]] void typeMismatch() { throw AppError(AppError::TypeMismatch, QStringLiteral("Tipo non corrispondente")); }

[[noreturn]] void overflow() { throw AppError(AppError::Overflow, QStringLiteral("Overflow")); }

// Takes a copy of the child list before the loop, so callers can delete or detach children while
// iterating without shifting the indexes they still have to visit.
QList<QTreeWidgetItem*> childrenOf(QTreeWidgetItem* node) {
    QList<QTreeWidgetItem*> r;
    for (int i = 0; i < node->childCount(); ++i) r << node->child(i);
    return r;
}

// Text to a whole number the way the classic conversions do: the locale's number, rounded half to
// even, within [lo, hi]; a text that is no number is a type mismatch, one out of range an overflow.
qint64 toWhole(const QString& text, qint64 lo, qint64 hi) {
    bool ok = false;
    const QString t = text.trimmed();
    double d = QLocale().toDouble(t, &ok);
    // When the current locale cannot read the text, a form with a point as decimal separator is
    // tried next.
    if (!ok) d = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(d)) typeMismatch();
    // nearbyint in the default rounding mode rounds halves to even: 2.5 becomes 2, 3.5 becomes 4.
    const double r = std::nearbyint(d);
    // The range is checked on the rounded double before the cast, so for example toInt16("40000")
    // throws an overflow instead of wrapping.
    if (r < static_cast<double>(lo) || r > static_cast<double>(hi)) overflow();
    return static_cast<qint64>(r);
}

// Range -32768..32767; the cast cannot lose anything after toWhole's check.
qint16 toInt16(const QString& text) { return static_cast<qint16>(toWhole(text, -32768, 32767)); }
qint32 toInt32(const QString& text) { return static_cast<qint32>(toWhole(text, INT32_MIN, INT32_MAX)); }

// A number with the locale's decimal separator only (the file is written the same way).
float toSingle(const QString& text) {
    bool ok = false;
    // There is no retry with a point here, so in a locale with a comma "1.5" is a type mismatch.
    const float f = QLocale().toFloat(text.trimmed(), &ok);
    if (!ok || !std::isfinite(f)) typeMismatch();  // "nan" and "inf" are no values to send
    return f;
}

// A number of the connection file: the locale's form, or a point as the decimal separator. A file
// written while the system had no locale of its own has points, and the program now formats as
// Italian there.
float toSingleOfFile(const QString& text) {
    bool ok = false;
    float f = QLocale().toFloat(text.trimmed(), &ok);
    if (!ok) f = QLocale::c().toFloat(text.trimmed(), &ok);
    if (!ok || !std::isfinite(f)) typeMismatch();
    return f;
}

// Writes v with the given number of significant digits in the locale's form, then removes the
// group separator. For example, 1234.5 with 7 digits is written without the thousands mark, so
// toSingleOfFile can read it back.
QString numberText(double v, int digits) {
    const QLocale loc;
    QString s = loc.toString(v, 'g', digits);
    return s.remove(loc.groupSeparator());
}

// The tree's label editing: no editor for a refused node; a finished edit goes to the engine,
// which sets the text itself when it takes it.
class LabelEditDelegate final : public QStyledItemDelegate {
public:
    // engine_ must outlive the delegate; Init creates the delegate with the tree as its parent.
    LabelEditDelegate(KtvConnessioni* engine, QObject* parent) : QStyledItemDelegate(parent), engine_(engine) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Returning null means no editor opens, so the root (or whatever BeforeLabelEdit refuses)
        // cannot be renamed.
        if (!engine_->BeforeLabelEdit(engine_->Nodo(index.data(KtvConnessioni::KeyRole).toString()))) return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    // Nothing is written into the model here. AfterLabelEdit sets the new text itself only when it
    // accepts it, so a refused name leaves the old label on screen.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        // Only line-edit editors carry a name; any other editor is ignored.
        if (!line) return;
        engine_->AfterLabelEdit(engine_->Nodo(index.data(KtvConnessioni::KeyRole).toString()), line->text());
    }

private:
    KtvConnessioni* engine_;
};

}  // namespace

// Registers this object as the tree that server and group notices reach through opcClientState.
KtvConnessioni::KtvConnessioni(QObject* parent) : QObject(parent) { opcClientState().tvConnessioni = this; }

KtvConnessioni::~KtvConnessioni() {
    // Only clears the registration while it still points here, so a newer instance stays
    // registered.
    if (opcClientState().tvConnessioni == this) opcClientState().tvConnessioni = nullptr;
}

// Must run before any other method: every procedure dereferences m_tvConn, m_lvItem or m_lvErrori.
void KtvConnessioni::Init(QTreeWidget* tv, QTreeWidget* lv1, QTreeWidget* lv2, const ImageList& il, QMenu* Menu,
                          QMenu* MenuErrori) {
    m_tvConn = tv;
    m_lvItem = lv1;
    m_lvErrori = lv2;
    images_ = il;
    menu_ = Menu;
    menuErrori_ = MenuErrori;
    // Column 0 holds the item ID, and columns 1 to 6 are the Col constants above.
    if (m_lvItem->columnCount() < 7) m_lvItem->setColumnCount(7);
    // Report-form lists: one row height for all, so a changed cell does not re-measure rows.
    m_lvItem->setUniformRowHeights(true);
    m_lvErrori->setUniformRowHeights(true);
    m_tvConn->setUniformRowHeights(true);
    // Error rows use four columns: source, time, hex code and description, as AggiungiErrore fills
    // them.
    if (m_lvErrori->columnCount() < 4) m_lvErrori->setColumnCount(4);
    // The tree becomes the delegate's parent, so the delegate is deleted with the tree.
    m_tvConn->setItemDelegate(new LabelEditDelegate(this, m_tvConn));
    // The widgets own the nodes and rows: forget them when a widget goes before this object.
    connect(m_tvConn, &QObject::destroyed, this, [this] {
        nodes_.clear();
        pendingNode_ = nullptr;
    });
    connect(m_lvItem, &QObject::destroyed, this, [this] {
        rows_.clear();
        pendingRow_ = nullptr;
    });
    connect(m_tvConn, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) { NodeClick(node); });
    connect(m_lvItem, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* row) { ItemClick(row); });
    // Right button: the pop-up menus. The handlers never let a failure out of the event.
    const auto popup = [this](QTreeWidget* w, void (KtvConnessioni::*handler)(Qt::MouseButton, const QPoint&),
                              const char* procedure) {
        // With a custom policy the widget emits customContextMenuRequested; for scroll areas like
        // these the position is in viewport coordinates, which is what itemAt expects.
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        // The procedure name shown in the error box is the handler's own, for example
        // "m_lvItem_MouseDown".
        connect(w, &QWidget::customContextMenuRequested, this, [this, handler, procedure](const QPoint& pos) {
            try {
                (this->*handler)(Qt::RightButton, pos);
            } catch (const AppError& e) {
                showStandardError(QString::fromLatin1(procedure), e);
            }
        });
    };
    popup(m_tvConn, &KtvConnessioni::m_tvConn_MouseDown, "m_tvConn_MouseDown");
    popup(m_lvItem, &KtvConnessioni::m_lvItem_MouseDown, "m_lvItem_MouseDown");
    popup(m_lvErrori, &KtvConnessioni::m_lvErrori_MouseDown, "m_lvErrori_MouseDown");
}

QTreeWidget* KtvConnessioni::tree() const { return m_tvConn; }
QTreeWidget* KtvConnessioni::itemList() const { return m_lvItem; }
QTreeWidget* KtvConnessioni::errorList() const { return m_lvErrori; }

// ---------------------------------------------------------------- pop-up menus and properties

void KtvConnessioni::abilitaProprieta(bool on) {
    // Entry 9 of the connections menu is its "&Proprietà".
    if (menu_ && menu_->actions().size() >= 9) menu_->actions().at(8)->setEnabled(on);
}

// An empty tree gets no menu. Right-clicking a node selects it first, so the menu's commands act
// on the node under the pointer. Properties are disabled only for the root.
void KtvConnessioni::m_tvConn_MouseDown(Qt::MouseButton Button, const QPoint& pos) {
    if (Button != Qt::RightButton || !m_tvConn || m_tvConn->topLevelItemCount() == 0) return;
    if (QTreeWidgetItem* hit = m_tvConn->itemAt(pos)) select(hit);
    if (QTreeWidgetItem* node = SelectedItem()) abilitaProprieta(TipoNodo(node) != QStringLiteral("R"));
    oGestoreMenu().PopUp(m_tvConn->window(), menu_);
}

void KtvConnessioni::m_lvItem_MouseDown(Qt::MouseButton Button, const QPoint& pos) {
    if (Button != Qt::RightButton || !m_tvConn || m_tvConn->topLevelItemCount() == 0) return;
    // The row under the pointer becomes current; right-clicking empty space keeps the current row.
    if (QTreeWidgetItem* hit = m_lvItem->itemAt(pos)) m_lvItem->setCurrentItem(hit);
    QTreeWidgetItem* row = m_lvItem->currentItem();
    if (!row) return;
    // The row carries its tree node's key. A row without a node throws error 35601, which the
    // pop-up wrapper in Init shows.
    QTreeWidgetItem* node = Nodo(Key(row));
    if (!node) elementNotFound();
    // The matching tree node is selected because the shared menu acts on SelectedItem().
    select(node);
    abilitaProprieta(true);
    oGestoreMenu().PopUp(m_tvConn->window(), menu_);
}

// The error menu appears only when the error list has rows.
void KtvConnessioni::m_lvErrori_MouseDown(Qt::MouseButton Button, const QPoint&) {
    if (Button != Qt::RightButton || !m_lvErrori || m_lvErrori->topLevelItemCount() == 0) return;
    oGestoreMenu().PopUp(m_lvErrori->window(), menuErrori_);
}

// Opens the properties dialog that matches the selected node's type; the root and an empty
// selection open nothing.
void KtvConnessioni::Proprieta() {
    QTreeWidgetItem* node = SelectedItem();
    const QString t = TipoNodo(node);
    QWidget* host = m_tvConn ? m_tvConn->window() : nullptr;
    if (t == QStringLiteral("S")) {
        frmServer dlg(host);
        dlg.Nodo = node;
        dlg.Parent = this;
        dlg.Form_Load();
        dlg.lblStatoServer->setText(TestoStatoServer(Key(node)));
        // Fermo is also true for nodes in an error state, so only a started or connected server
        // fills the runtime fields, which need a live connection.
        if (!Fermo(node)) {
            const std::shared_ptr<OPCServer> S = serverOf(node)->S();
            dlg.lblStartTime->setText(OpcVariant::generalDate(S->StartTime()));
            dlg.lblCurrentTime->setText(OpcVariant::generalDate(S->CurrentTime()));
            dlg.lblLastUpdateTime->setText(OpcVariant::generalDate(S->LastUpdateTime()));
            // For example, major 2, minor 1 and build 5 give "2.1 build 5".
            dlg.lblVersione->setText(QStringLiteral("%1.%2 build %3")
                                         .arg(S->MajorVersion())
                                         .arg(S->MinorVersion())
                                         .arg(S->BuildNumber()));
            dlg.lblVendorInfo->setText(S->VendorInfo());
            dlg.lblBandWidth->setText(TestoBandwidth(Key(node)));
        }
        MostraModale(dlg);
    } else if (t == QStringLiteral("G")) {
        frmGruppo dlg(host);
        dlg.Nodo = node;
        dlg.Parent = this;
        dlg.Form_Load();
        MostraModale(dlg);
    } else if (t == QStringLiteral("I")) {
        frmItem dlg(host);
        dlg.Nodo = node;
        dlg.Parent = this;
        dlg.Form_Load();
        MostraModale(dlg);
    }
}

// ---------------------------------------------------------------- lookups

QString KtvConnessioni::Key(const QTreeWidgetItem* node) { return node ? node->data(0, KeyRole).toString() : QString(); }

QString KtvConnessioni::ImageKey(const QTreeWidgetItem* node) {
    // The icon key stored on the node, which is also the node's state.
    return node ? node->data(0, KeyImageRole).toString() : QString();
}

QString KtvConnessioni::TipoNodo(const QTreeWidgetItem* node) { return node ? Key(node).left(1) : QString(); }

// Null for a key that is not in the tree.
QTreeWidgetItem* KtvConnessioni::Nodo(const QString& key) const { return nodes_.value(key, nullptr); }

QTreeWidgetItem* KtvConnessioni::RigaItem(const QString& key) const { return rows_.value(key, nullptr); }

QTreeWidgetItem* KtvConnessioni::SelectedItem() const {
    // During a bulk addition, select only records the node, so the recorded one counts as selected
    // until endBulk applies it.
    if (pendingNode_) return pendingNode_;
    return m_tvConn ? m_tvConn->currentItem() : nullptr;
}

// Empty names are refused; everything else follows TestoSalvabile.
bool KtvConnessioni::NomeValido(const QString& nome) { return !nome.isEmpty() && TestoSalvabile(nome); }

// A line break would split the value across lines of the connection file and never read back as
// one value; the empty text passes.
bool KtvConnessioni::TestoSalvabile(const QString& testo) {
    for (QChar c : testo)
        if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) return false;
    // The file trims its values: a blank at either end would not come back.
    return testo.isEmpty() || (!testo.front().isSpace() && !testo.back().isSpace());
}

namespace {
const QString NomeRegola = QStringLiteral("Il nome non può essere vuoto, contenere ritorni a capo né iniziare o finire con uno spazio.");

// mayBeEmpty chooses the rule. For example, a ProgID of " X" fails NomeValido and throws an
// invalid procedure call whose message quotes the name and the rule.
void requireSavable(const QString& what, const QString& testo, bool mayBeEmpty) {
    if (mayBeEmpty ? KtvConnessioni::TestoSalvabile(testo) : KtvConnessioni::NomeValido(testo)) return;
    throw AppError(AppError::InvalidProcedureCall, QStringLiteral("Nome %1 non valido: \"%2\". ").arg(what, testo) + NomeRegola);
}
void requireValidName(const QString& what, const QString& nome) { requireSavable(what, nome, false); }
}  // namespace

// Finds the connection in oServerOPC by the node's key; a null node or a key with no connection
// throws error 91.
std::shared_ptr<KOPCServer> KtvConnessioni::serverOf(QTreeWidgetItem* serverNode) const {
    if (!serverNode) objectNotSet();
    std::shared_ptr<KOPCServer> s = oServerOPC().Item(Key(serverNode));
    if (!s) objectNotSet();
    return s;
}

std::shared_ptr<KOPCGroup> KtvConnessioni::groupOf(QTreeWidgetItem* groupNode) const {
    if (!groupNode) objectNotSet();
    // The group node's parent must be its server node; an unknown group key throws from
    // KGroups()->Item.
    return serverOf(groupNode->parent())->KGroups()->Item(Key(groupNode));
}

// Looks the OPC item up by the node's text, which is its item ID, in the group's live OPCGroup. A
// stopped group has no OPCGroup and gives error 91.
std::shared_ptr<OPCItem> KtvConnessioni::opcItemOf(QTreeWidgetItem* itemNode) const {
    if (!itemNode) objectNotSet();
    const std::shared_ptr<OPCGroup> g = groupOf(itemNode->parent())->G();
    if (!g) objectNotSet();
    return g->OPCItems().Item(itemNode->text(0));
}

// ---------------------------------------------------------------- states

qint32 KtvConnessioni::Stato(QTreeWidgetItem* Nodo) const {
    // An error icon, an empty key and a null node all read as Fermo, so a failed node can be
    // started or connected again from scratch.
    const QString k = ImageKey(Nodo);
    if (k == QStringLiteral("verde")) return StatoNodoOPC::Avviato;
    if (k == QStringLiteral("gialla")) return StatoNodoOPC::Connesso;
    return StatoNodoOPC::Fermo;
}

bool KtvConnessioni::Avviato(QTreeWidgetItem* Nodo) const { return ImageKey(Nodo) == QStringLiteral("verde"); }
bool KtvConnessioni::Connesso(QTreeWidgetItem* Nodo) const { return ImageKey(Nodo) == QStringLiteral("gialla"); }
bool KtvConnessioni::Fermo(QTreeWidgetItem* Nodo) const { return !Avviato(Nodo) && !Connesso(Nodo); }

void KtvConnessioni::ImpostaStato(QTreeWidgetItem* Nodo, qint32 Stato) {
    // Sets the icon key, which is the state itself, and the icon. A key missing from images_ gives
    // an empty icon.
    if (!Nodo) return;
    const QString key = imageKeyOf(Stato);
    const QIcon icon = images_.value(key);
    Nodo->setData(0, KeyImageRole, key);
    Nodo->setIcon(0, icon);
    // Item nodes mirror their state icon on their row in the item list.
    if (TipoNodo(Nodo) == QStringLiteral("I")) {
        if (QTreeWidgetItem* row = RigaItem(Key(Nodo))) {
            row->setData(0, KeyImageRole, key);
            row->setIcon(0, icon);
        }
    }
}

// Runs the steps of one procedure. Any AppError or standard exception is listed in the error list
// under the node's text, the node takes failState, and the result is false. Nested procedures
// catch their own failures here too, so a parent or child that failed has already been listed and
// set, and the outer steps go on as if it had returned normally.
bool KtvConnessioni::statoProcedura(QTreeWidgetItem* node, qint32 failState, const std::function<void()>& steps) {
    try {
        steps();
        return true;
    } catch (const AppError& e) {
        AggiungiErrore(node->text(0), static_cast<qint32>(e.Number()), e.Description());
    } catch (const std::exception& e) {
        AggiungiErrore(node->text(0), 0, QString::fromLocal8Bit(e.what()));
    }
    ImpostaStato(node, failState);
    return false;
}

bool KtvConnessioni::AvviaServer(QTreeWidgetItem* N) {
    // A node in an error state reads as Fermo, so a retry connects again. A server that is already
    // started needs nothing.
    return statoProcedura(N, StatoNodoOPC::ErroreAvvio, [&] {
        switch (Stato(N)) {
            case StatoNodoOPC::Fermo: {
                // The root is marked started before Connect. If Connect throws, the root keeps
                // that icon, and the server gets ErroreAvvio from statoProcedura.
                ImpostaStato(m_tvConn->topLevelItem(0), StatoNodoOPC::Avviato);
                // The node text is the ProgID, and TagRole holds the computer name, empty for the
                // local one.
                serverOf(N)->S()->Connect(N->text(0), N->data(0, TagRole).toString());
                ImpostaStato(N, StatoNodoOPC::Avviato);
                break;
            }
            // Already connected: moving to started changes only the icon, because activation
            // happens at group and item level.
            case StatoNodoOPC::Connesso: ImpostaStato(N, StatoNodoOPC::Avviato); break;
            default: break;
        }
    });
}

bool KtvConnessioni::ConnettiServer(QTreeWidgetItem* N) {
    return statoProcedura(N, StatoNodoOPC::ErroreConnessione, [&] {
        switch (Stato(N)) {
            case StatoNodoOPC::Fermo: {
                QTreeWidgetItem* root = m_tvConn->topLevelItem(0);
                // A root that is already started stays started when one of its servers is only
                // connected.
                if (Fermo(root)) ImpostaStato(root, StatoNodoOPC::Connesso);
                serverOf(N)->S()->Connect(N->text(0), N->data(0, TagRole).toString());
                ImpostaStato(N, StatoNodoOPC::Connesso);
                break;
            }
            case StatoNodoOPC::Avviato:
                // Started groups are brought down to connected first, which in turn deactivates
                // their started items; a group in any other state is left alone.
                for (QTreeWidgetItem* g : childrenOf(N))
                    if (Avviato(g)) ConnettiGruppo(g);
                ImpostaStato(N, StatoNodoOPC::Connesso);
                break;
            default: break;
        }
    });
}

// failState is Fermo, so even a failed stop leaves the node shown as stopped, with the failure
// listed.
bool KtvConnessioni::FermaServer(QTreeWidgetItem* N) {
    return statoProcedura(N, StatoNodoOPC::Fermo, [&] {
        if (!Fermo(N)) {
            // Groups are stopped before Disconnect, so each removes its own OPCGroup from the
            // server while the connection still exists.
            for (QTreeWidgetItem* g : childrenOf(N)) FermaGruppo(g);
            serverOf(N)->S()->Disconnect();
        }
        ImpostaStato(N, StatoNodoOPC::Fermo);
    });
}

// The server must already be connected: the group is added to the live OPCServer under the node's
// text, configured from the stored KOPCGroup, and handed back to it.
void KtvConnessioni::createOpcGroup(QTreeWidgetItem* N, bool active) {
    const std::shared_ptr<KOPCServer> server = serverOf(N->parent());
    const std::shared_ptr<KOPCGroup> K = server->KGroups()->Item(Key(N));
    // Made at the group's rate from the start: a server may not take a later change of it.
    server->S()->OPCGroups().setDefaultGroupUpdateRate(K->UpdateRate);
    std::shared_ptr<OPCGroup> G = server->S()->OPCGroups().Add(N->text(0));
    G->setDeadBand(K->DeadBand);
    G->setTimeBias(K->TimeBias);
    G->setUpdateRate(K->UpdateRate);
    G->OPCItems().setDefaultAccessPath(K->DefaultAccessPath);
    G->OPCItems().setDefaultIsActive(K->DefaultIsActive);
    G->OPCItems().setDefaultRequestedDataType(K->DefaultRequestedDataType);
    // active is true for start and false for connect; a connected group exists on the server but
    // is neither active nor subscribed.
    G->setIsActive(active);
    G->setIsSubscribed(active);
    // The key's number becomes the client handle, for example "G12" gives 12. Item nodes use their
    // key numbers the same way, and AggiornaItem turns those handles back into row keys.
    G->setClientHandle(Key(N).mid(1).toInt());
    // setG also connects the group's DataChange to the item list updates.
    K->setG(std::move(G));
}

bool KtvConnessioni::AvviaGruppo(QTreeWidgetItem* N) {
    return statoProcedura(N, StatoNodoOPC::ErroreAvvio, [&] {
        switch (Stato(N)) {
            case StatoNodoOPC::Fermo:
                // AvviaServer does nothing on a server that is already started. When it fails,
                // this group keeps its state, and the failure is already listed under the server.
                if (AvviaServer(N->parent())) {
                    createOpcGroup(N, true);
                    ImpostaStato(N, StatoNodoOPC::Avviato);
                }
                break;
            case StatoNodoOPC::Connesso:
                // A connected group already exists on the server, so starting it only switches
                // activity and subscription on.
                if (AvviaServer(N->parent())) {
                    const std::shared_ptr<OPCGroup> G = groupOf(N)->G();
                    if (!G) objectNotSet();
                    G->setIsActive(true);
                    G->setIsSubscribed(true);
                    ImpostaStato(N, StatoNodoOPC::Avviato);
                }
                break;
            default: break;
        }
    });
}

bool KtvConnessioni::ConnettiGruppo(QTreeWidgetItem* N) {
    return statoProcedura(N, StatoNodoOPC::ErroreConnessione, [&] {
        switch (Stato(N)) {
            case StatoNodoOPC::Fermo: {
                // A stopped server is connected first; a server that is already connected or
                // started is used as it is.
                const bool ok = Fermo(N->parent()) ? ConnettiServer(N->parent()) : true;
                if (ok) {
                    createOpcGroup(N, false);
                    ImpostaStato(N, StatoNodoOPC::Connesso);
                }
                break;
            }
            case StatoNodoOPC::Avviato: {
                // Started items are deactivated before the group itself is.
                for (QTreeWidgetItem* i : childrenOf(N))
                    if (Avviato(i)) ConnettiItem(i);
                const std::shared_ptr<OPCGroup> G = groupOf(N)->G();
                if (!G) objectNotSet();
                G->setIsActive(false);
                G->setIsSubscribed(false);
                ImpostaStato(N, StatoNodoOPC::Connesso);
                break;
            }
            default: break;
        }
    });
}

bool KtvConnessioni::FermaGruppo(QTreeWidgetItem* N) {
    return statoProcedura(N, StatoNodoOPC::Fermo, [&] {
        if (!Fermo(N)) {
            // Items go first, then the group: setG(nullptr) cuts the DataChange relay before the
            // group is removed from the server by its name.
            for (QTreeWidgetItem* i : childrenOf(N)) FermaItem(i);
            const std::shared_ptr<KOPCServer> server = serverOf(N->parent());
            server->KGroups()->Item(Key(N))->setG(nullptr);
            server->S()->OPCGroups().Remove(N->text(0));
        }
        ImpostaStato(N, StatoNodoOPC::Fermo);
    });
}

// The item procedures reach the OPC item through the server's own group collection, by the
// group's name, then by item ID.

bool KtvConnessioni::AvviaItem(QTreeWidgetItem* N) {
    // The item procedures reach the item through the server's group collection by name. Fermo adds
    // the item, Connesso reactivates it, and any other state does nothing.
    return statoProcedura(N, StatoNodoOPC::ErroreAvvio, [&] {
        QTreeWidgetItem* groupNode = N->parent();
        // The key's number is the client handle, for example "I7" gives 7, which AggiornaItem uses
        // to find this row.
        const QString number = Key(N).mid(1);
        switch (Stato(N)) {
            case StatoNodoOPC::Fermo:
                if (AvviaGruppo(groupNode)) {
                    const std::shared_ptr<OPCGroup> G = groupOf(groupNode)->G();
                    if (!G) objectNotSet();
                    // A started item is active, whatever an earlier connect left as the default.
                    G->OPCItems().setDefaultIsActive(true);
                    // A refused addition is listed and marked here rather than thrown, so the
                    // procedure still completes normally.
                    if (!G->OPCItems().AddItem(N->text(0), number.toInt())) {
                        ImpostaStato(N, StatoNodoOPC::ErroreAvvio);
                        AggiungiErrore(N->text(0), 0, QStringLiteral("Non è stato possibile aggiungere l'Item"));
                    } else {
                        ImpostaStato(N, StatoNodoOPC::Avviato);
                        // Enables writing when the item's access rights allow it.
                        VerificaScrittura(N);
                    }
                }
                break;
            case StatoNodoOPC::Connesso:
                if (AvviaGruppo(groupNode)) {
                    const std::shared_ptr<OPCServer> S = serverOf(groupNode->parent())->S();
                    const std::shared_ptr<OPCGroup> G = S->OPCGroups().Item(groupNode->text(0));
                    const std::shared_ptr<OPCItem> item = G->OPCItems().Item(N->text(0));
                    // One-element, 1-based arrays: the item's server handle in, its error code out
                    // at index 1.
                    OneBasedArray<qint32> handles{item->ServerHandle()};
                    OneBasedArray<qint32> errors(1);
                    G->OPCItems().SetActive(1, handles, true, errors);
                    // A non-zero code is listed with the server's own text for it, and the node
                    // takes the error state instead of becoming started.
                    if (errors[1] != 0) {
                        AggiungiErrore(N->text(0), errors[1], S->GetErrorString(errors[1]));
                        ImpostaStato(N, StatoNodoOPC::ErroreAvvio);
                    } else {
                        ImpostaStato(N, StatoNodoOPC::Avviato);
                    }
                }
                break;
            default: break;
        }
    });
}

bool KtvConnessioni::ConnettiItem(QTreeWidgetItem* N) {
    return statoProcedura(N, StatoNodoOPC::ErroreConnessione, [&] {
        QTreeWidgetItem* groupNode = N->parent();
        switch (Stato(N)) {
            case StatoNodoOPC::Fermo: {
                // A stopped group is connected first, which also connects a stopped server; a
                // group that is started stays started, and the item is added to it inactive.
                const bool ok = Fermo(groupNode) ? ConnettiGruppo(groupNode) : true;
                if (ok) {
                    const std::shared_ptr<OPCGroup> G = groupOf(groupNode)->G();
                    if (!G) objectNotSet();
                    // A new item takes the collection's default activity, so this adds it inactive
                    // whatever default the group was created with.
                    G->OPCItems().setDefaultIsActive(false);
                    if (!G->OPCItems().AddItem(N->text(0), Key(N).mid(1).toInt())) {
                        ImpostaStato(N, StatoNodoOPC::ErroreConnessione);
                        AggiungiErrore(N->text(0), 0, QStringLiteral("Non è stato possibile aggiungere l'Item"));
                    } else {
                        ImpostaStato(N, StatoNodoOPC::Connesso);
                        VerificaScrittura(N);
                    }
                }
                break;
            }
            case StatoNodoOPC::Avviato: {
                const std::shared_ptr<OPCServer> S = serverOf(groupNode->parent())->S();
                const std::shared_ptr<OPCGroup> G = S->OPCGroups().Item(groupNode->text(0));
                const std::shared_ptr<OPCItem> item = G->OPCItems().Item(N->text(0));
                OneBasedArray<qint32> handles{item->ServerHandle()};
                OneBasedArray<qint32> errors(1);
                // Deactivating keeps the item on the server, so a later start only has to
                // reactivate it.
                G->OPCItems().SetActive(1, handles, false, errors);
                if (errors[1] != 0) {
                    AggiungiErrore(N->text(0), errors[1], S->GetErrorString(errors[1]));
                    ImpostaStato(N, StatoNodoOPC::ErroreConnessione);
                } else {
                    ImpostaStato(N, StatoNodoOPC::Connesso);
                }
                break;
            }
            default: break;
        }
    });
}

bool KtvConnessioni::FermaItem(QTreeWidgetItem* N) {
    return statoProcedura(N, StatoNodoOPC::Fermo, [&] {
        QTreeWidgetItem* groupNode = N->parent();
        if (!Fermo(N)) {
            const std::shared_ptr<OPCServer> S = serverOf(groupNode->parent())->S();
            const std::shared_ptr<OPCGroup> G = S->OPCGroups().Item(groupNode->text(0));
            const std::shared_ptr<OPCItem> item = G->OPCItems().Item(N->text(0));
            // The item is removed from the server by its server handle. A non-zero code is listed,
            // but the node is still marked stopped below.
            OneBasedArray<qint32> handles{item->ServerHandle()};
            OneBasedArray<qint32> errors(1);
            G->OPCItems().Remove(1, handles, errors);
            if (errors[1] != 0) AggiungiErrore(N->text(0), errors[1], S->GetErrorString(errors[1]));
            // Writing is disabled, because a stopped item cannot take a write.
            emit AbilitazioneScrittura(false);
        }
        ImpostaStato(N, StatoNodoOPC::Fermo);
    });
}

// ---------------------------------------------------------------- cascades

bool KtvConnessioni::Avvia(QTreeWidgetItem* ParNodo) {
    // With no node given, the selected node is used; with nothing selected, the call does nothing
    // and returns true.
    QTreeWidgetItem* node = ParNodo ? ParNodo : SelectedItem();
    if (!node) return true;
    const QString t = TipoNodo(node);
    if (t == QStringLiteral("R")) {
        for (QTreeWidgetItem* s : childrenOf(node)) Avvia(s);
        // The root is marked started whatever its servers' results were.
        ImpostaStato(node, StatoNodoOPC::Avviato);
        return true;
    }
    if (t == QStringLiteral("S")) {
        const bool ok = AvviaServer(node);
        // Groups are started only when their server started. Each group goes through Avvia, so its
        // items follow.
        if (ok)
            for (QTreeWidgetItem* g : childrenOf(node)) Avvia(g);
        return ok;
    }
    if (t == QStringLiteral("G")) {
        const bool ok = AvviaGruppo(node);
        // A group that failed to start leaves its items untouched.
        if (ok)
            for (QTreeWidgetItem* i : childrenOf(node)) AvviaItem(i);
        return ok;
    }
    if (t == QStringLiteral("I")) return AvviaItem(node);
    // An unrecognised key type gives false.
    return false;
}

bool KtvConnessioni::Connetti(QTreeWidgetItem* ParNodo) {
    QTreeWidgetItem* node = ParNodo ? ParNodo : SelectedItem();
    if (!node) return true;
    const QString t = TipoNodo(node);
    if (t == QStringLiteral("R")) {
        // Servers, then their groups and items, are connected top down. The root icon shows
        // connected whatever the results.
        for (QTreeWidgetItem* s : childrenOf(node)) Connetti(s);
        ImpostaStato(node, StatoNodoOPC::Connesso);
        return true;
    }
    if (t == QStringLiteral("S")) {
        const bool ok = ConnettiServer(node);
        if (ok)
            for (QTreeWidgetItem* g : childrenOf(node)) Connetti(g);
        return ok;
    }
    if (t == QStringLiteral("G")) {
        const bool ok = ConnettiGruppo(node);
        if (ok)
            for (QTreeWidgetItem* i : childrenOf(node)) ConnettiItem(i);
        return ok;
    }
    if (t == QStringLiteral("I")) return ConnettiItem(node);
    return false;
}

bool KtvConnessioni::Ferma(QTreeWidgetItem* ParNodo) {
    QTreeWidgetItem* node = ParNodo ? ParNodo : SelectedItem();
    if (!node) return true;
    const QString t = TipoNodo(node);
    if (t == QStringLiteral("R")) {
        // No recursion is needed here, because the stop procedures already stop everything beneath
        // them.
        for (QTreeWidgetItem* s : childrenOf(node)) FermaServer(s);
        ImpostaStato(node, StatoNodoOPC::Fermo);
        return true;
    }
    if (t == QStringLiteral("S")) return FermaServer(node);
    if (t == QStringLiteral("G")) return FermaGruppo(node);
    if (t == QStringLiteral("I")) return FermaItem(node);
    return false;
}

void KtvConnessioni::FermaTutto() {
    if (m_tvConn && m_tvConn->topLevelItemCount() > 0) Ferma(m_tvConn->topLevelItem(0));
}

// ---------------------------------------------------------------- adding and removing

QTreeWidgetItem* KtvConnessioni::addNode(QTreeWidgetItem* parent, const QString& key, const QString& text) {
    // Every new node is editable, registered in nodes_ under its key and starts stopped.
    // QHash::insert replaces an earlier node with the same key.
    auto* node = new QTreeWidgetItem();
    node->setText(0, text);
    node->setData(0, KeyRole, key);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    if (parent)
        parent->addChild(node);
    else
        m_tvConn->addTopLevelItem(node);
    nodes_.insert(key, node);
    ImpostaStato(node, StatoNodoOPC::Fermo);
    return node;
}

void KtvConnessioni::removeNode(QTreeWidgetItem* node) {
    if (!node) return;
    // Children are removed first, depth first, so their keys leave nodes_ too. Deleting an item
    // also detaches it from its parent or from the tree.
    for (QTreeWidgetItem* c : childrenOf(node)) removeNode(c);
    nodes_.remove(Key(node));
    if (pendingNode_ == node) pendingNode_ = nullptr;
    delete node;
}

void KtvConnessioni::removeRow(const QString& key) {
    // take returns null for an unknown key, and deleting null does nothing.
    QTreeWidgetItem* row = rows_.take(key);
    if (pendingRow_ == row) pendingRow_ = nullptr;
    delete row;
}

void KtvConnessioni::select(QTreeWidgetItem* node) {
    // Selecting from code raises no click.
    if (!node) return;
    // During a bulk addition only the last choice is kept, so a load selects once at the end
    // instead of once per node.
    if (bulk_ > 0)
        pendingNode_ = node;
    else
        m_tvConn->setCurrentItem(node);
}

void KtvConnessioni::selectRow(QTreeWidgetItem* row) {
    if (!row) return;
    if (bulk_ > 0)
        pendingRow_ = row;
    else
        m_lvItem->setCurrentItem(row);
}

// Counts nested blocks; only the end of the outermost block applies the recorded selections.
KtvConnessioni::AggiunteInBlocco::AggiunteInBlocco(KtvConnessioni* tv) : tv_(tv) {
    if (tv_) ++tv_->bulk_;
}

KtvConnessioni::AggiunteInBlocco::~AggiunteInBlocco() {
    if (tv_) tv_->endBulk();
}

void KtvConnessioni::endBulk() {
    // The guard against zero keeps an extra call from wrapping the counter. With two nested
    // blocks, the first end goes from 2 to 1 and returns, and the second reaches 0 and applies.
    if (bulk_ == 0 || --bulk_ > 0) return;
    QTreeWidgetItem* node = std::exchange(pendingNode_, nullptr);
    QTreeWidgetItem* row = std::exchange(pendingRow_, nullptr);
    if (node && m_tvConn) m_tvConn->setCurrentItem(node);
    if (row && m_lvItem) m_lvItem->setCurrentItem(row);
}

void KtvConnessioni::CreaRoot() {
    // The root takes the fixed key "ROOT" and cannot be renamed, because its editable flag is
    // removed.
    QTreeWidgetItem* root = addNode(nullptr, RootKey, QStringLiteral("Server Connessi"));
    root->setFlags(root->flags() & ~Qt::ItemIsEditable);
}

QTreeWidgetItem* KtvConnessioni::AddServer(const QString& ProgID, const QString& Computer) {
    // Both texts are checked before the tree changes, so a refused name leaves neither a node nor
    // a connection behind.
    requireValidName(QStringLiteral("del server"), ProgID);
    requireSavable(QStringLiteral("del computer"), Computer, true);
    // The root is created by the first server added.
    if (m_tvConn->topLevelItemCount() == 0) CreaRoot();
    const qint32 n = NuovoHandle();
    QTreeWidgetItem* node = addNode(m_tvConn->topLevelItem(0), QStringLiteral("S%1").arg(n), ProgID);
    // The computer name goes in TagRole; Connect and the file's "Computer" key read it from there.
    node->setData(0, TagRole, Computer);
    // The connection is registered under the same key as the node, which serverOf relies on.
    oServerOPC().Add(Key(node));
    select(node);
    DisabilitaScrittura();
    return node;
}

QTreeWidgetItem* KtvConnessioni::AddGroup(const QString& KeyServer, const QString& NomeGruppo, float DeadBand,
                                          qint32 TimeBias, qint32 UpdateRate, const QString& DefaultAccessPath,
                                          bool DefaultIsActive, qint16 DefaultRequestedDataType) {
    requireValidName(QStringLiteral("del gruppo"), NomeGruppo);
    requireSavable(QStringLiteral("del percorso di accesso"), DefaultAccessPath, true);
    const qint32 n = NuovoHandle();
    QTreeWidgetItem* parent = Nodo(KeyServer);
    // The parent must exist and be a server node; otherwise error 35601 is thrown.
    if (!parent || TipoNodo(parent) != QStringLiteral("S")) elementNotFound();
    QTreeWidgetItem* node = addNode(parent, QStringLiteral("G%1").arg(n), NomeGruppo);
    const std::shared_ptr<KOPCServer> server = oServerOPC().Item(KeyServer);
    if (!server) objectNotSet();
    // The stored group carries the node's key and the parameters that createOpcGroup applies
    // later.
    server->KGroups()->Add(Key(node), DeadBand, TimeBias, UpdateRate, DefaultAccessPath, DefaultIsActive,
                           DefaultRequestedDataType);
    select(node);
    DisabilitaScrittura();
    return node;
}

QTreeWidgetItem* KtvConnessioni::AddItem(const QString& KeyGruppo, const QString& ItemID) {
    requireValidName(QStringLiteral("dell'item"), ItemID);
    const qint32 n = NuovoHandle();
    QTreeWidgetItem* group = Nodo(KeyGruppo);
    if (!group || TipoNodo(group) != QStringLiteral("G")) elementNotFound();
    // The item node and its list row share one key, which ties them together in rows_ and through
    // KeyRole.
    QTreeWidgetItem* node = addNode(group, QStringLiteral("I%1").arg(n), ItemID);
    QTreeWidgetItem* server = group->parent();
    auto* row = new QTreeWidgetItem();
    row->setText(0, ItemID);
    row->setData(0, KeyRole, Key(node));
    // Rows start with the red icon, matching the node's initial stopped state.
    row->setData(0, KeyImageRole, QStringLiteral("rossa"));
    row->setIcon(0, images_.value(QStringLiteral("rossa")));
    row->setText(ColValore, QString());
    row->setText(ColQualita, QString());
    row->setText(ColTimeStamp, QString());
    row->setText(ColGruppo, group->text(0));
    row->setText(ColServer, server->text(0));
    const QString computer = server->data(0, TagRole).toString();
    // An empty computer name means the local machine, which the list shows as "PC Locale".
    row->setText(ColComputer, computer.isEmpty() ? PcLocale : computer);
    m_lvItem->addTopLevelItem(row);
    rows_.insert(Key(node), row);
    select(node);
    // Both the node and its row become current, or are recorded as pending during a bulk addition.
    selectRow(row);
    DisabilitaScrittura();
    return node;
}

// Removes the given or selected node and everything beneath it, from the tree, the item list and
// the collections. Only the root removal goes ahead without stopping first.
void KtvConnessioni::Elimina(QTreeWidgetItem* ParNodo) {
    QTreeWidgetItem* node = ParNodo ? ParNodo : SelectedItem();
    if (!node) return;
    const QString t = TipoNodo(node);
    OpcClientState& state = opcClientState();
    if (t == QStringLiteral("R")) {
        KOPCServers& servers = oServerOPC();
        // Counting down keeps the positions that are still to be visited valid while Remove(i)
        // shifts entries.
        for (qint32 i = servers.Count(); i >= 1; --i) {
            const std::shared_ptr<KOPCServer> s = servers.Item(i);
            s->KGroups()->Clear();
            s->S()->Disconnect();
            servers.Remove(i);
        }
        m_tvConn->clear();
        nodes_.clear();
        pendingNode_ = nullptr;
        m_lvItem->clear();
        rows_.clear();
        pendingRow_ = nullptr;
        // Root tells listeners that nothing below the root is current any more.
        emit Root();
    } else if (t == QStringLiteral("S")) {
        // The selection moves to the root before anything is deleted, so it cannot rest on a node
        // that is about to go.
        select(m_tvConn->topLevelItem(0));
        // Only a server that stopped cleanly is removed. Otherwise the tree and the connection
        // stay, with the failure in the error list.
        if (FermaServer(node)) {
            oServerOPC().Remove(Key(node));
            for (QTreeWidgetItem* g : childrenOf(node)) {
                for (QTreeWidgetItem* i : childrenOf(g)) {
                    // Each item's row goes together with its node.
                    removeRow(Key(i));
                    removeNode(i);
                }
                removeNode(g);
            }
            removeNode(node);
        }
        state.ConnessioniModificate = true;
        emit Root();
    } else if (t == QStringLiteral("G")) {
        select(node->parent());
        DisabilitaScrittura();
        // A group that failed to stop is kept, but the connections still count as changed.
        if (!FermaGruppo(node)) {
            state.ConnessioniModificate = true;
            return;
        }
        for (QTreeWidgetItem* i : childrenOf(node)) {
            removeRow(Key(i));
            removeNode(i);
        }
        // The stored group is dropped after its items and before its node is deleted, while the
        // node can still name its server.
        serverOf(node->parent())->KGroups()->Remove(Key(node));
        removeNode(node);
        state.ConnessioniModificate = true;
    } else if (t == QStringLiteral("I")) {
        select(node->parent());
        DisabilitaScrittura();
        if (!FermaItem(node)) {
            state.ConnessioniModificate = true;
            return;
        }
        removeRow(Key(node));
        removeNode(node);
        state.ConnessioniModificate = true;
    }
}

void KtvConnessioni::EliminaTutto() {
    if (m_tvConn && m_tvConn->topLevelItemCount() > 0) Elimina(m_tvConn->topLevelItem(0));
}

QString KtvConnessioni::KeyServer() const {
    QTreeWidgetItem* n = SelectedItem();
    const QString t = TipoNodo(n);
    // From the root, a server key is returned only when there is exactly one server; otherwise the
    // result is empty.
    if (t == QStringLiteral("R")) return n->childCount() == 1 ? Key(n->child(0)) : QString();
    if (t == QStringLiteral("S")) return Key(n);
    if (t == QStringLiteral("G")) return Key(n->parent());
    if (t == QStringLiteral("I")) return Key(n->parent()->parent());
    return QString();
}

QString KtvConnessioni::KeyGruppo() const {
    QTreeWidgetItem* n = SelectedItem();
    const QString t = TipoNodo(n);
    // From a server, a group key is returned only when the server has exactly one group.
    if (t == QStringLiteral("S")) return n->childCount() == 1 ? Key(n->child(0)) : QString();
    if (t == QStringLiteral("G")) return Key(n);
    if (t == QStringLiteral("I")) return Key(n->parent());
    return QString();
}

// ---------------------------------------------------------------- label editing and clicks

bool KtvConnessioni::BeforeLabelEdit(QTreeWidgetItem* Node) const {
    // The selected node takes precedence over the one being edited; the root is never editable.
    QTreeWidgetItem* n = SelectedItem() ? SelectedItem() : Node;
    return n && TipoNodo(n) != QStringLiteral("R");
}

bool KtvConnessioni::AfterLabelEdit(QTreeWidgetItem* Node, const QString& NewString) {
    QTreeWidgetItem* n = SelectedItem() ? SelectedItem() : Node;
    // An empty text is refused without a message, so the old label simply stays.
    if (!n || TipoNodo(n) == QStringLiteral("R") || NewString.isEmpty()) return false;
    if (!NomeValido(NewString)) {
        messageService().msgBox(NomeRegola, MsgBox::Exclamation, QStringLiteral("Attenzione!"));
        return false;
    }
    // The node and everything beneath it are stopped before the rename, because groups and items
    // are found on the server by the node text: renaming a running node would lose them.
    Ferma(n);
    n->setText(0, NewString);
    if (TipoNodo(n) == QStringLiteral("I"))
        if (QTreeWidgetItem* row = RigaItem(Key(n))) row->setText(0, NewString);
    return true;
}

void KtvConnessioni::DisabilitaScrittura() { emit AbilitazioneScrittura(false); }

void KtvConnessioni::VerificaScrittura(QTreeWidgetItem* Nodo) {
    // Error states also count as stopped here.
    if (Fermo(Nodo)) {
        emit AbilitazioneScrittura(false);
        return;
    }
    // Writing is enabled for every access right other than 1. For a group with no OPCGroup,
    // opcItemOf throws error 91.
    emit AbilitazioneScrittura(opcItemOf(Nodo)->AccessRights() != 1);
}

void KtvConnessioni::NodeClick(QTreeWidgetItem* Node) {
    if (!Node) return;
    try {
        const QString t = TipoNodo(Node);
        if (t == QStringLiteral("R")) {
            DisabilitaScrittura();
            emit Root();
        } else if (t == QStringLiteral("S")) {
            DisabilitaScrittura();
            // Listeners receive the connection object itself; the shared_ptr kept in oServerOPC
            // keeps it alive after this call.
            emit ServerCorrente(serverOf(Node).get());
        } else if (t == QStringLiteral("G")) {
            DisabilitaScrittura();
            emit ServerCorrente(serverOf(Node->parent()).get());
        } else if (t == QStringLiteral("I")) {
            VerificaScrittura(Node);
            emit ServerCorrente(serverOf(Node->parent()->parent()).get());
            // Clicking an item node also makes its row current in the item list.
            if (QTreeWidgetItem* row = RigaItem(Key(Node))) m_lvItem->setCurrentItem(row);
        }
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("m_tvConn_NodeClick"), e);
    }
}

void KtvConnessioni::ItemClick(QTreeWidgetItem* Row) {
    if (!Row) return;
    try {
        // The row's key is its node's key. A row without a node shows error 35601 in the box.
        QTreeWidgetItem* node = Nodo(Key(Row));
        if (!node) elementNotFound();
        select(node);
        VerificaScrittura(node);
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("m_lvItem_ItemClick"), e);
    }
}

// ---------------------------------------------------------------- item list, writes, server texts

void KtvConnessioni::AggiornaItem(qint32, qint32 NumItems, const OneBasedArray<qint32>& ClientHandles,
                                  const OneBasedArray<OpcVariant>& ItemValues, const OneBasedArray<qint32>& Qualities,
                                  const OneBasedArray<QDateTime>& TimeStamps) {
    QString key;
    for (qint32 i = 1; i <= NumItems; ++i) {
        QTreeWidgetItem* row = nullptr;
        try {
            // Each notice carries client handles, which are the numbers of item keys, for example
            // handle 7 gives "I7". Handles with no row are skipped.
            key = u'I' + QString::number(ClientHandles[i]);
            row = RigaItem(key);
        } catch (const AppError&) {
        }
        if (!row) continue;
        // Each cell is set in its own try block, so a value that cannot be shown, such as a Null
        // or an empty array, leaves that cell unchanged while the others update.
        try {
            row->setText(ColValore, TestoValore(ItemValues[i]));
        } catch (const AppError&) {
        }
        try {
            row->setText(ColQualita, TestoQualita(Qualities[i]));
        } catch (const AppError&) {
        }
        try {
            row->setText(ColTimeStamp, OpcVariant::generalDate(TimeStamps[i]));
        } catch (const AppError&) {
        }
    }
}

QString KtvConnessioni::TestoValore(const OpcVariant& Valore) {
    // Arrays are shown as "(a, b, c)", with each element formatted recursively. For two elements
    // "1" and "2", the text "(1, 2, " loses its last separator and becomes "(1, 2)".
    if (Valore.isArray()) {
        if (Valore.elementCount() == 0)
            throw AppError(AppError::SubscriptOutOfRange,
                           QStringLiteral("Indice non compreso nell'intervallo"));
        QString text = QStringLiteral("(");
        for (qint32 i = 0; i < Valore.elementCount(); ++i) {
            const QString element = TestoValore(Valore.element(i));
            // The length is checked before the element is appended, so an array stops at the first
            // element that would pass MaxTestoValore and ends with "…)".
            if (text.size() + element.size() > MaxTestoValore) return text + QStringLiteral("…)");
            text += element + QStringLiteral(", ");
        }
        text.chop(2);
        return text + u')';
    }
    // A Null value has no text; it throws error 94, which AggiornaItem absorbs.
    if (Valore.isNull()) throw AppError(94, QStringLiteral("Utilizzo non valido di Null"));
    const QString text = Valore.toText();
    // Text longer than MaxTestoValore keeps its first MaxTestoValore characters, followed by an
    // ellipsis.
    return text.size() > MaxTestoValore ? text.left(MaxTestoValore) + u'…' : text;
}

QString KtvConnessioni::TestoQualita(qint32 Qualita) {
    switch (Qualita) {
        case 0: return QStringLiteral("Bad");
        case 4: return QStringLiteral("Config Error");
        case 8: return QStringLiteral("Not Connected");
        case 12: return QStringLiteral("Device Failure");
        case 16: return QStringLiteral("Sensor Failure");
        case 20: return QStringLiteral("Last Known");
        case 24: return QStringLiteral("Comm Failure");
        case 28: return QStringLiteral("Out of Service");
        case 64: return QStringLiteral("Uncertain");
        case 68: return QStringLiteral("Last Usable");
        case 80: return QStringLiteral("Sensor Cal");
        case 84: return QStringLiteral("EGU Exceeded");
        case 88: return QStringLiteral("Sub Normal");
        case 192: return QStringLiteral("Good");
        case 216: return QStringLiteral("Local Override");
        // Codes without a name are shown by number, for example 200 gives "Qualità N° 200".
        default: return QStringLiteral("Qualità N° ") + QString::number(Qualita);
    }
}

QString KtvConnessioni::TestoStatoServer(const QString& KeyServer) const {
    const std::shared_ptr<KOPCServer> server = oServerOPC().Item(KeyServer);
    if (!server) objectNotSet();
    // States 1 to 6 have Italian texts; any other value gives an empty label.
    switch (server->S()->ServerState()) {
        case 1: return QStringLiteral("In Funzione");
        case 2: return QStringLiteral("Errore Fatale");
        case 3: return QStringLiteral("Non Configurato");
        case 4: return QStringLiteral("Sospeso");
        case 5: return QStringLiteral("Test");
        case 6: return QStringLiteral("Disconnesso");
        default: return QString();
    }
}

QString KtvConnessioni::TestoBandwidth(const QString& KeyServer) const {
    const std::shared_ptr<KOPCServer> server = oServerOPC().Item(KeyServer);
    if (!server) objectNotSet();
    const qint32 b = server->S()->Bandwidth();
    // A negative bandwidth is shown as unavailable; for example, 35 gives "35%".
    return b >= 0 ? QString::number(b) + u'%' : QStringLiteral("Non Disponibile");
}

void KtvConnessioni::ScritturaItem(const QString& Valore) {
    try {
        QTreeWidgetItem* node = SelectedItem();
        // Only a selected item node that is started or connected can be written; otherwise the
        // call does nothing.
        if (!node || TipoNodo(node) != QStringLiteral("I") || Fermo(node)) return;
        const std::shared_ptr<OPCItem> item = opcItemOf(node);
        OpcVariant value;
        const qint16 type = item->CanonicalDataType();
        switch (type) {
            // All these small integer types are sent as a 16-bit integer and converted with that
            // range. For example, "3,6" in a comma locale gives 4, and "40000" overflows, so
            // nothing is written.
            case VarType::VT_I2: case VarType::VT_I1: case VarType::VT_UI1: case VarType::VT_UI2:
            case VarType::VT_INT: case VarType::VT_UINT:
                value = OpcVariant::i2(toInt16(Valore));
                break;
            case VarType::VT_I4: case VarType::VT_UI4: value = OpcVariant::i4(toInt32(Valore)); break;
            case VarType::VT_R4: value = OpcVariant::r4(toSingle(Valore)); break;
            case VarType::VT_R8: {
                bool ok = false;
                // Only the current locale's form is accepted here, without a retry using a point.
                const double d = QLocale().toDouble(Valore.trimmed(), &ok);
                if (!ok || !std::isfinite(d)) typeMismatch();
                value = OpcVariant::r8(d);
                break;
            }
            case VarType::VT_DATE: value = OpcVariant::date(OpcVariant::bstr(Valore).toDateTime()); break;
            case VarType::VT_BSTR: case VarType::VT_VARIANT: case VarType::VT_DECIMAL: value = OpcVariant::bstr(Valore); break;
            case VarType::VT_BOOL: value = OpcVariant::boolean(OpcVariant::bstr(Valore).toBool()); break;
            // This type takes a whole number from 0 to 255; "256" is an overflow, so nothing is
            // sent.
            case 15: value = OpcVariant::ui1(static_cast<quint8>(toWhole(Valore, 0, 255))); break;
            // Types not listed are not written.
            default: return;
        }
        item->Write(value);
    } catch (const std::exception&) {
        // A write that cannot be made ends here, silently.
    }
}

void KtvConnessioni::ServerShutDown(const QString& Reason, const QString& KeyServer) {
    // An unknown key throws error 91, which the KOPCServer handler shows in the standard error
    // box.
    QTreeWidgetItem* node = Nodo(KeyServer);
    if (!node) objectNotSet();
    // The server is stopped first, with its groups and items, and then the reason is listed under
    // the server name.
    FermaServer(node);
    AggiungiErrore(node->text(0), 0, Reason);
}

void KtvConnessioni::AggiungiErrore(const QString& Sorgente, qint32 Codice, const QString& Descrizione) {
    // Without an error list the entry is dropped.
    if (!m_lvErrori) return;
    auto* row = new QTreeWidgetItem();
    row->setText(0, Sorgente);
    row->setText(1, timerService().localTime().toString(QStringLiteral("hh:mm:ss")));
    // The code is shown as the hexadecimal form of its unsigned 32-bit pattern, for example -1
    // gives "0xFFFFFFFF".
    row->setText(2, QStringLiteral("0x") + QString::number(static_cast<quint32>(Codice), 16).toUpper());
    // For E_FAIL, a fixed connection message replaces the description.
    row->setText(3, Codice == OpcErrors::E_FAIL ? QStringLiteral("Errore di connessione al server") : Descrizione);
    m_lvErrori->addTopLevelItem(row);
}

// ---------------------------------------------------------------- connection file

void KtvConnessioni::SalvaSuFile(const QString& sFile) {
    // Writes the tree in tree order into the sections "Generale", "Server i", "Server i Gruppo j"
    // and "Server i Gruppo j Item k", numbered from 1. CaricaDaFile reads these back. An empty
    // tree writes nothing.
    if (!m_tvConn || m_tvConn->topLevelItemCount() == 0) return;
    // One read and one write of the file for the whole tree.
    IniBatch batch(sFile);
    Ini ini;
    ini.setFile(sFile);
    auto write = [&](const QString& key, const QString& value) {
        // A key that cannot be written throws error 75, which ends the save.
        if (ini.ScriviChiave(key, value) == 0)
            throw AppError(75, QStringLiteral("Impossibile scrivere il file di connessione \"%1\".").arg(sFile));
    };
    QTreeWidgetItem* root = m_tvConn->topLevelItem(0);
    ini.setSezione(QStringLiteral("Generale"));
    write(QStringLiteral("Numero Server"), QString::number(root->childCount()));
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* s = root->child(i);
        const QString sSection = QStringLiteral("Server %1").arg(i + 1);
        ini.setSezione(sSection);
        write(QStringLiteral("ProgID"), s->text(0));
        write(QStringLiteral("Computer"), s->data(0, TagRole).toString());
        // States are saved as Stato reads them, so a node in an error state is saved as stopped.
        write(QStringLiteral("Stato"), QString::number(Stato(s)));
        write(QStringLiteral("Numero Gruppi"), QString::number(s->childCount()));
        for (int j = 0; j < s->childCount(); ++j) {
            QTreeWidgetItem* g = s->child(j);
            // The group parameters come from the stored KOPCGroup, not from the live OPCGroup, so
            // a stopped group saves them too.
            const std::shared_ptr<KOPCGroup> K = groupOf(g);
            const QString gSection = sSection + QStringLiteral(" Gruppo %1").arg(j + 1);
            ini.setSezione(gSection);
            write(QStringLiteral("Name"), g->text(0));
            write(QStringLiteral("Stato"), QString::number(Stato(g)));
            // Seven significant digits, without group separators, in the locale's form that
            // toSingleOfFile reads back.
            write(QStringLiteral("DeadBand"), numberText(K->DeadBand, 7));
            write(QStringLiteral("TimeBias"), QString::number(K->TimeBias));
            write(QStringLiteral("UpdateRate"), QString::number(K->UpdateRate));
            write(QStringLiteral("Numero Item"), QString::number(g->childCount()));
            write(QStringLiteral("DefaultAccessPath"), K->DefaultAccessPath);
            write(QStringLiteral("DefaultIsActive"), K->DefaultIsActive ? QStringLiteral("1") : QStringLiteral("0"));
            write(QStringLiteral("DefaultRequestedDataType"), QString::number(K->DefaultRequestedDataType));
            for (int k = 0; k < g->childCount(); ++k) {
                QTreeWidgetItem* it = g->child(k);
                ini.setSezione(gSection + QStringLiteral(" Item %1").arg(k + 1));
                write(QStringLiteral("ItemID"), it->text(0));
                write(QStringLiteral("Stato"), QString::number(Stato(it)));
            }
        }
    }
    // Nothing counts as written until the batch is committed; a failed commit throws error 75 and
    // leaves the modified flag set.
    if (!batch.commit())
        throw AppError(75, QStringLiteral("Impossibile scrivere il file di connessione \"%1\".").arg(sFile));
    // Only a complete save clears the flag.
    opcClientState().ConnessioniModificate = false;
}

bool KtvConnessioni::CaricaDaFile(const QString& sFile) {
    // A file that is there but cannot be read leaves the tree as it is.
    const bool exists = QFileInfo(sFile).isFile();
    // The read probe runs before EliminaTutto, so an unreadable file throws error 75 while the
    // current tree is still there.
    if (exists) {
        QFile probe(sFile);
        if (!probe.open(QIODevice::ReadOnly))
            throw AppError(75, QStringLiteral("Impossibile leggere il file di connessione \"%1\".").arg(sFile));
    }
    // The current tree and its connections are removed even when there is no file; a missing file
    // then leaves an empty tree and returns true.
    EliminaTutto();
    if (!exists) return true;
    IniBatch batch(sFile);  // read the file once, not once per key
    // Selections made while building are applied once, when this block ends.
    AggiunteInBlocco run(this);
    Ini ini;
    ini.setFile(sFile);
    ini.setWholeValues(true);  // item IDs (node ids) may be longer than the classic 254 characters
    ini.setSezione(QStringLiteral("Generale"));
    // A server count that is not a whole number within 16 bits throws to the caller, after the
    // tree has already been emptied.
    const qint16 n = toInt16(ini.LeggiChiave(QStringLiteral("Numero Server"), QStringLiteral("0")));
    // An entry that cannot be taken (a refused name, a value that is no finite number) is skipped
    // with what lies under it and listed once in the error list; the rest of the file loads.
    // A count beyond the entries that are there ends that level with one row.
    const auto skipped = [this](const QString& section, const AppError& e) {
        AggiungiErrore(section, static_cast<qint32>(e.Number()),
                       QStringLiteral("Voce del file di connessione non caricata: ") + e.Description());
    };
    // A single U+FFFF, a noncharacter that a file value is not expected to contain, tells a
    // missing key apart from a key with an empty value.
    const QString missing(QChar(0xFFFF));
    // When the key is missing, the problem is listed under the section and true is returned; each
    // caller then breaks out of its loop, so the remaining entries at that level are not read.
    const auto absent = [&](const QString& section, const QString& key) {
        if (ini.LeggiChiave(key, missing) != missing) return false;
        AggiungiErrore(section, AppError::SubscriptOutOfRange,
                       QStringLiteral("Voce del file di connessione mancante: \"%1\" non trovata.").arg(key));
        return true;
    };
    // The servers that the file starts or connects begin connecting all at once, before the tree is
    // built: each Connect below takes its own server's connection, or its failure, when it is done.
    struct PreparedServers {
        // Connections prepared but never taken are dropped on every way out of the load, including
        // a throw.
        ~PreparedServers() { opcServerRegistry().dropPrepared(); }
    } preparedServers;
    // A section counts as running when its state is 1 (start) or 2 (connect). The call leaves ini
    // on that section, so callers set their own section again before reading.
    const auto running = [&](const QString& section) {
        ini.setSezione(section);
        const QString stato = ini.LeggiChiave(QStringLiteral("Stato")).trimmed();
        return stato == QStringLiteral("1") || stato == QStringLiteral("2");
    };
    // First pass: each server whose own state, or any of whose groups' states, is running is
    // prepared, so the connections are underway before the tree is built. A count that is not a
    // number reads as 0 here.
    for (int i = 1; i <= n; ++i) {
        const QString sSection = QStringLiteral("Server %1").arg(i);
        ini.setSezione(sSection);
        const QString progID = ini.LeggiChiave(QStringLiteral("ProgID"));
        const QString computer = ini.LeggiChiave(QStringLiteral("Computer"));
        const int groups = ini.LeggiChiave(QStringLiteral("Numero Gruppi")).toInt();
        bool wanted = running(sSection);
        // The search stops at the first running group.
        for (int j = 1; j <= groups && !wanted; ++j)
            wanted = running(sSection + QStringLiteral(" Gruppo %1").arg(j));
        if (wanted && !progID.isEmpty()) opcServerRegistry().prepare(progID, computer);
    }
    // A group's items that the file starts or connects are asked of the server in one go, once the
    // group is on it.
    const auto prepareItems = [&](QTreeWidgetItem* G, const QString& gSection, int from, int p) {
        // Items can be prepared only once their group exists on the server. A stopped group gives
        // false, so the next running item tries again.
        const std::shared_ptr<OPCGroup> group = groupOf(G)->G();
        if (!group) return false;
        QStringList ids;
        // Only items from position from to p are collected, and of those only the running ones.
        // ini is left on the last item section.
        for (int k = from; k <= p; ++k) {
            if (!running(gSection + QStringLiteral(" Item %1").arg(k))) continue;
            ids << ini.LeggiChiave(QStringLiteral("ItemID"));
        }
        group->OPCItems().prepareAdd(ids);
        return true;
    };
    for (int i = 1; i <= n; ++i) {
        const QString sSection = QStringLiteral("Server %1").arg(i);
        ini.setSezione(sSection);
        // A missing ProgID ends the whole server loop; the servers after it are not read.
        if (absent(sSection, QStringLiteral("ProgID"))) break;
        QTreeWidgetItem* S = nullptr;
        qint16 m = 0;
        try {
            const QString progID = ini.LeggiChiave(QStringLiteral("ProgID"));
            const QString computer = ini.LeggiChiave(QStringLiteral("Computer"));
            // A server section without its state comes back stopped, with its groups and items.
            const qint32 stato =
                toInt32(ini.LeggiChiave(QStringLiteral("Stato"), QString::number(StatoNodoOPC::Fermo)));
            m = toInt16(ini.LeggiChiave(QStringLiteral("Numero Gruppi"), QStringLiteral("0")));
            // AddServer throws for a refused name, and the catch then skips this server together
            // with its groups and items.
            S = AddServer(progID, computer);
            switch (stato) {
                case 1: AvviaServer(S); break;
                case 2: ConnettiServer(S); break;
                // State 3 stops the server explicitly. Any other value leaves it stopped, as
                // added.
                case 3: FermaServer(S); break;
                default: break;
            }
        } catch (const AppError& e) {
            skipped(sSection, e);
            continue;
        }
        for (int j = 1; j <= m; ++j) {
            const QString gSection = sSection + QStringLiteral(" Gruppo %1").arg(j);
            ini.setSezione(gSection);
            // A missing group name ends this server's groups; the next server still loads.
            if (absent(gSection, QStringLiteral("Name"))) break;
            QTreeWidgetItem* G = nullptr;
            qint16 p = 0;
            try {
                const QString name = ini.LeggiChiave(QStringLiteral("Name"));
                const QString accessPath = ini.LeggiChiave(QStringLiteral("DefaultAccessPath"));
                // Any conversion failure among these keys skips the group and all its items, with
                // one entry listed.
                const qint16 requestedType = toInt16(ini.LeggiChiave(QStringLiteral("DefaultRequestedDataType")));
                const bool active = ini.LeggiChiave(QStringLiteral("DefaultIsActive")) == QStringLiteral("1");
                const qint32 rate = toInt32(ini.LeggiChiave(QStringLiteral("UpdateRate")));
                const qint32 bias = toInt32(ini.LeggiChiave(QStringLiteral("TimeBias")));
                const float band = toSingleOfFile(ini.LeggiChiave(QStringLiteral("DeadBand")));
                const qint32 stato = toInt32(ini.LeggiChiave(QStringLiteral("Stato"), QStringLiteral("0")));
                p = toInt16(ini.LeggiChiave(QStringLiteral("Numero Item"), QStringLiteral("0")));
                G = AddGroup(Key(S), name, band, bias, rate, accessPath, active, requestedType);
                switch (stato) {
                    case 1: AvviaGruppo(G); break;
                    case 2: ConnettiGruppo(G); break;
                    case 3: FermaGruppo(G); break;
                    default: break;
                }
            } catch (const AppError& e) {
                skipped(gSection, e);
                continue;
            }
            // Preparation is asked for at most once per group, at its first running item, and
            // covers that item and every running item after it.
            bool itemsPrepared = false;
            for (int k = 1; k <= p; ++k) {
                const QString iSection = gSection + QStringLiteral(" Item %1").arg(k);
                ini.setSezione(iSection);
                if (absent(iSection, QStringLiteral("ItemID"))) break;
                try {
                    const QString itemID = ini.LeggiChiave(QStringLiteral("ItemID"));
                    const qint32 stato = toInt32(ini.LeggiChiave(QStringLiteral("Stato"), QStringLiteral("0")));
                    if (!itemsPrepared && (stato == 1 || stato == 2))
                        itemsPrepared = prepareItems(G, gSection, k, p);
                    // The item ID was read before prepareItems moved ini to another section, so it
                    // is still this section's value. The next pass sets its section again.
                    QTreeWidgetItem* I = AddItem(Key(G), itemID);
                    switch (stato) {
                        case 1: AvviaItem(I); break;
                        case 2: ConnettiItem(I); break;
                        case 3: FermaItem(I); break;
                        default: break;
                    }
                } catch (const AppError& e) {
                    // A failed item is listed, and loading goes on with the next item of the same
                    // group.
                    skipped(iSection, e);
                }
            }
        }
    }
    // The loaded tree matches the file, so it starts unmodified.
    opcClientState().ConnessioniModificate = false;
    return true;
}
