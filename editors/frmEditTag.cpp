/*
 * A modal editor for one tag row of table Tag, which also keeps the in-memory tag collection and
 * the tag's measurement table in step with it. build creates every control once. EditTag then
 * calls Carica, which fills the lists from the data recordsets and loads either the tag's row or
 * the defaults, before exec shows the dialog. On Salva, verifica checks the inputs and salva
 * writes the row, plus the parameter rows for a virtual tag, inside one transaction. rsTag is
 * opened in Carica and stays open until a save, a cancel or the destructor closes it.
 */
#include "frmEditTag.h"

#include <QApplication>

#include "frmCategorie2.h"
#include "frmShowOPC.h"
#include "frmUdM2.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "AggiornaTagRecord.h"
#include "AppError.h"
#include "DataStore.h"
#include "DbError.h"
#include "EditorSupport.h"
#include "EngineState.h"
#include "FunzioniCompensazione.h"
#include "Ini.h"
#include "MainWindowLink.h"
#include "MessageService.h"
#include "OpcClientState.h"
#include "Recordset.h"
#include "SqlNames.h"
#include "Tag.h"
#include "TagStore.h"
#include "Tags.h"
#include "modADODB.h"
#include "modKEYID.h"
#include "modTabelleDati.h"
#include "modVerificaTesto.h"

using namespace editors;

namespace {

// Title of every refusal box shown by rifiuta, and of the duplicate-name message after a refused
// row.
const QString kAttenzione = QStringLiteral("Attenzione!");

// Two of these in a row leave an empty line between the broken condition and its formula in the
// limit messages.
QString crlf() { return QStringLiteral("\r\n"); }

// The choosers of category and unit; they return the chosen key, or empty when cancelled.
QString SelezionaCategoria(const QString& ID) {
    // Each call builds a new chooser on the stack; it is destroyed once the chosen key is
    // returned.
    frmCategorie2 chooser(QApplication::activeWindow());
    return chooser.SelezionaCategoria(ID);
}
QString SelezionaUdM(const QString& ID, Recordset& rs) {
    frmUdM2 chooser(QApplication::activeWindow());
    return chooser.SelezionaUdM(ID, rs);
}

// Escape in a parameter list clears its tag.
class EscClears final : public QObject {
public:
    // The filter is a child of its combo, so it is destroyed with the combo; each virtual tag list
    // gets its own filter.
    explicit EscClears(QComboBox* c) : QObject(c), c_(c) {}

protected:
    bool eventFilter(QObject* w, QEvent* e) override {
        // Only an Escape key press on its own combo is handled. Index -1 leaves no tag chosen, and
        // scriviParametriVirtuali then skips that row at the save. Returning true consumes the
        // key, so the dialog never sees the Escape and is not cancelled.
        if (w == c_ && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            c_->setCurrentIndex(-1);
            return true;
        }
        // Every other event goes on to the combo unchanged.
        return false;
    }

private:
    QComboBox* c_;
};

// The label is owned by parent. An object name is set only when one is given, which lets the
// numbered labels be found by names such as "lblPar(1)".
QLabel* etichetta(const QString& text, QWidget* parent, const QString& name = {}) {
    auto* l = new QLabel(text, parent);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

// A right-aligned numeric entry with key filter mode 2 and select-on-focus; the refusal of
// non-numbers on leaving is added by the callers.
QLineEdit* numero(QWidget* parent, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    installKeyFilter(e, 2);
    selectOnFocus(e);
    e->setAlignment(Qt::AlignRight);
    return e;
}

// Lists stay near 12 characters wide instead of growing to their longest entry; the compensation
// list is widened to 30 and the virtual tag lists are set to 10.
QComboBox* lista(QWidget* parent, const QString& name) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(12);
    return c;
}

// A fixed 28-pixel "..." button that opens a chooser; the fixed width keeps it from stretching in
// the grid.
QPushButton* puntini(QWidget* parent, const QString& name) {
    auto* b = new QPushButton(QStringLiteral("..."), parent);
    b->setObjectName(name);
    b->setFixedWidth(28);
    return b;
}

}  // namespace

// build runs in the constructor, so every control pointer is set before EditTag or any handler can
// touch it.
frmEditTag::frmEditTag(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmEditTag"));
    setWindowTitle(QStringLiteral(" Modifica Proprietà Tag"));
    build();
}

frmEditTag::~frmEditTag() {
    // rsTag is closed only while the data environment still exists. Any exception is swallowed so
    // that it cannot leave the destructor.
    try {
        if (dataStore().DE) ChiudiRs(DE().rsTag());
    } catch (...) {
    }
}

// ---------------------------------------------------------------- layout

void frmEditTag::build() {
    // Common group, OPC group, virtual group, then the button row. Carica later hides either the
    // OPC group or the virtual group.
    auto* box = new QVBoxLayout(this);
    box->addWidget(buildComuni());
    box->addWidget(buildOPC());
    box->addWidget(buildVirtuale());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cmdApplica_ = new QPushButton(QStringLiteral("&Salva"), this);
    cmdApplica_->setObjectName(QStringLiteral("cmdApplica"));
    cmdApplica_->setToolTip(QStringLiteral("Salva le modifiche effettuate"));
    // As the default button, Salva is pressed by Enter.
    cmdApplica_->setDefault(true);
    cmdChiudi_ = new QPushButton(QStringLiteral("&Annulla"), this);
    cmdChiudi_->setObjectName(QStringLiteral("cmdChiudi"));
    cmdChiudi_->setProperty("annulla", true);
    buttons->addWidget(cmdApplica_);
    buttons->addWidget(cmdChiudi_);
    box->addLayout(buttons);
    // The buttons call their handlers without guarded, because cmdApplica_Click catches and
    // reports its own errors and cmdChiudi_Click swallows them.
    connect(cmdApplica_, &QPushButton::clicked, this, [this] { cmdApplica_Click(); });
    connect(cmdChiudi_, &QPushButton::clicked, this, [this] { cmdChiudi_Click(); });
}

QGroupBox* frmEditTag::buildComuni() {
    auto* fra = new QGroupBox(QStringLiteral("  Parametri della Tag  "), this);
    fra->setObjectName(QStringLiteral("fraTag"));
    auto* g = new QGridLayout(fra);
    txtNome_ = new QLineEdit(fra);
    txtNome_->setObjectName(QStringLiteral("txtNome"));
    // The name field gets key filter mode 0 and restrictToName while typing. verifica still checks
    // the length, the reserved prefix and duplicates.
    installKeyFilter(txtNome_, 0);
    restrictToName(txtNome_);
    selectOnFocus(txtNome_);
    txtDescrizione_ = new QLineEdit(fra);
    txtDescrizione_->setObjectName(QStringLiteral("txtDescrizione"));
    selectOnFocus(txtDescrizione_);
    cmbID_Categoria_ = lista(fra, QStringLiteral("cmbID_Categoria"));
    cmbID_UdM_ = lista(fra, QStringLiteral("cmbID_UdM"));
    cmbID_UdMTot_ = lista(fra, QStringLiteral("cmbID_UdMTot"));
    cmbFattoreUdM_ = lista(fra, QStringLiteral("cmbFattoreUdM"));
    chkVirtuale_ = new QCheckBox(QStringLiteral("Virtuale"), fra);
    chkVirtuale_->setObjectName(QStringLiteral("chkVirtuale"));
    // The Virtuale box only displays the state: it is set from the row or from virtuale_. Whether
    // the tag is virtual is decided by virtuale_, never by this box.
    chkVirtuale_->setEnabled(false);
    txtID_Tag_ = new QLineEdit(fra);
    txtID_Tag_->setObjectName(QStringLiteral("txtID_Tag"));
    // A hidden copy of the row's ID_Tag as text, filled by caricaTag and cleared for a new tag.
    txtID_Tag_->setVisible(false);

    auto* cmdCategoria = puntini(fra, QStringLiteral("cmdCategoria"));
    auto* cmdUdM = puntini(fra, QStringLiteral("cmdUdM"));
    auto* cmdUdMTot = puntini(fra, QStringLiteral("cmdUdMTot"));
    // Each chooser runs under guarded with the handler's name, so an error is reported under that
    // name instead of escaping the slot.
    connect(cmdCategoria, &QPushButton::clicked, this, [this] { guarded(QStringLiteral("cmdCategoria_Click"), [this] { scegliCategoria(); }); });
    connect(cmdUdM, &QPushButton::clicked, this, [this] { guarded(QStringLiteral("cmdUdM_Click"), [this] { scegliUdM(false); }); });
    connect(cmdUdMTot, &QPushButton::clicked, this, [this] { guarded(QStringLiteral("cmdUdMTot_Click"), [this] { scegliUdM(true); }); });

    // r counts grid rows, and the r++ in the last addWidget of each line moves to the next row. On
    // the first row the name takes column 1 and the Virtuale box spans columns 2 and 3.
    int r = 0;
    g->addWidget(etichetta(QStringLiteral("Nome Tag:"), fra), r, 0);
    g->addWidget(txtNome_, r, 1);
    g->addWidget(chkVirtuale_, r++, 2, 1, 2);
    g->addWidget(etichetta(QStringLiteral("Descrizione:"), fra), r, 0);
    g->addWidget(txtDescrizione_, r++, 1, 1, 3);
    g->addWidget(etichetta(QStringLiteral("Categoria:"), fra), r, 0);
    g->addWidget(cmbID_Categoria_, r, 1);
    g->addWidget(cmdCategoria, r++, 2);
    g->addWidget(etichetta(QStringLiteral("Unità di Misura:"), fra), r, 0);
    g->addWidget(cmbID_UdM_, r, 1);
    g->addWidget(cmdUdM, r++, 2);
    g->addWidget(etichetta(QStringLiteral("Unità di Misura Totalizzazione:"), fra), r, 0);
    g->addWidget(cmbID_UdMTot_, r, 1);
    g->addWidget(cmdUdMTot, r++, 2);
    g->addWidget(etichetta(QStringLiteral("Fattore Moltiplicativo:"), fra), r, 0);
    g->addWidget(cmbFattoreUdM_, r++, 1);
    // Columns 1 and 3 hold the inputs and take the extra width; columns 0 and 2 hold the labels.
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    return fra;
}

QGroupBox* frmEditTag::buildOPC() {
    fraOPC_ = new QGroupBox(QStringLiteral("  Parametri OPC  "), this);
    fraOPC_->setObjectName(QStringLiteral("fraOPC"));
    auto* g = new QGridLayout(fraOPC_);
    txtItemOPC_ = new QLineEdit(fraOPC_);
    txtItemOPC_->setObjectName(QStringLiteral("txtItemOPC"));
    selectOnFocus(txtItemOPC_);
    auto* cmdItemOPC = puntini(fraOPC_, QStringLiteral("cmdItemOPC"));
    connect(cmdItemOPC, &QPushButton::clicked, this, [this] { guarded(QStringLiteral("cmdItemOPC_Click"), [this] { scegliItemOPC(); }); });
    txtMin_ = numero(fraOPC_, QStringLiteral("txtMin"));
    txtMax_ = numero(fraOPC_, QStringLiteral("txtMax"));
    txtSMin_ = numero(fraOPC_, QStringLiteral("txtSMin"));
    txtSMax_ = numero(fraOPC_, QStringLiteral("txtSMax"));
    // None of the four range fields can lose focus while it holds a non-number.
    for (QLineEdit* e : {txtMin_, txtMax_, txtSMin_, txtSMax_}) refuseLeavingUnlessNumber(e);
    chkSQR_ = new QCheckBox(fraOPC_);
    chkSQR_->setObjectName(QStringLiteral("chkSQR"));
    cmbTCamp_ = lista(fraOPC_, QStringLiteral("cmbTCamp"));
    cmbCompensazione_ = lista(fraOPC_, QStringLiteral("cmbCompensazione"));
    cmbCompensazione_->setMinimumContentsLength(30);
    // A new compensation function relabels and enables the three parameter lists and constants.
    // The loaders block this signal and call the handler once themselves.
    connect(cmbCompensazione_, &QComboBox::currentIndexChanged, this,
            [this] { guarded(QStringLiteral("cmbCompensazione_Change"), [this] { cmbCompensazione_Change(); }); });

    int r = 0;
    g->addWidget(etichetta(QStringLiteral("Item OPC:"), fraOPC_), r, 0);
    auto* item = new QHBoxLayout;
    item->addWidget(txtItemOPC_, 1);
    item->addWidget(cmdItemOPC);
    g->addLayout(item, r++, 1, 1, 3);
    g->addWidget(etichetta(QStringLiteral("Valore Minimo OPC:"), fraOPC_), r, 0);
    g->addWidget(txtMin_, r, 1);
    g->addWidget(etichetta(QStringLiteral("Valore Massimo OPC:"), fraOPC_), r, 2);
    g->addWidget(txtMax_, r++, 3);
    g->addWidget(etichetta(QStringLiteral("Valore Minimo Scalato:"), fraOPC_), r, 0);
    g->addWidget(txtSMin_, r, 1);
    g->addWidget(etichetta(QStringLiteral("Valore Massimo Scalato:"), fraOPC_), r, 2);
    g->addWidget(txtSMax_, r++, 3);
    g->addWidget(etichetta(QStringLiteral("Estrazione di Radice:"), fraOPC_), r, 0);
    g->addWidget(chkSQR_, r, 1);
    g->addWidget(etichetta(QStringLiteral("Tempo Campionamento:"), fraOPC_), r, 2);
    g->addWidget(cmbTCamp_, r++, 3);
    g->addWidget(etichetta(QStringLiteral("Funzione di Compensazione:"), fraOPC_), r, 0);
    g->addWidget(cmbCompensazione_, r++, 1, 1, 3);

    auto* variabili = etichetta(QStringLiteral("Variabili"), fraOPC_);
    auto* costanti = etichetta(QStringLiteral("Costanti"), fraOPC_);
    QFont bold = variabili->font();
    bold.setBold(true);
    variabili->setFont(bold);
    costanti->setFont(bold);
    g->addWidget(variabili, r, 0, 1, 2);
    g->addWidget(costanti, r++, 2, 1, 2);
    // Three compensation rows, each a tag list with label lblPar(n) and a constant with label
    // lblConst(n). cmbCompensazione_Change renames and enables them.
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        lblPar_[i] = etichetta(QStringLiteral("Parametro %1:").arg(n), fraOPC_, QStringLiteral("lblPar(%1)").arg(n));
        cmbTagComp_[i] = lista(fraOPC_, QStringLiteral("cmbTagComp(%1)").arg(n));
        lblConst_[i] = etichetta(QStringLiteral("Costante %1:").arg(n), fraOPC_, QStringLiteral("lblConst(%1)").arg(n));
        txtConst_[i] = numero(fraOPC_, QStringLiteral("txtConst(%1)").arg(n));
        refuseLeavingUnlessNumber(txtConst_[i]);
        g->addWidget(lblPar_[i], r, 0);
        g->addWidget(cmbTagComp_[i], r, 1);
        g->addWidget(lblConst_[i], r, 2);
        g->addWidget(txtConst_[i], r++, 3);
    }
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    return fraOPC_;
}

QGroupBox* frmEditTag::buildVirtuale() {
    fraVirtuale_ = new QGroupBox(QStringLiteral("  Parametri Tag Virtuale  "), this);
    fraVirtuale_->setObjectName(QStringLiteral("fraVirtuale"));
    auto* g = new QGridLayout(fraVirtuale_);
    // The virtual rows are laid out four per grid row, three columns each (number, tag,
    // coefficient), under a header row 0. For example, i = 5 gives row 1 + 5/4 = 2 and column (5 %
    // 4) * 3 = 3, so the number goes to column 3, the tag list to 4 and the coefficient to 5.
    constexpr int perRiga = 4;
    for (int c = 0; c < perRiga; ++c) {
        g->addWidget(etichetta(QStringLiteral("Tag"), fraVirtuale_), 0, c * 3 + 1);
        g->addWidget(etichetta(QStringLiteral("Parametro"), fraVirtuale_), 0, c * 3 + 2);
    }
    for (int i = 0; i < RigheVirtuali; ++i) {
        const QString n = QString::number(i + 1);
        lblVir_[i] = etichetta(n, fraVirtuale_, QStringLiteral("lblVir(%1)").arg(n));
        lblVir_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cmbTagVir_[i] = lista(fraVirtuale_, QStringLiteral("cmbTagVir(%1)").arg(n));
        cmbTagVir_[i]->setMinimumContentsLength(10);
        cmbTagVir_[i]->installEventFilter(new EscClears(cmbTagVir_[i]));
        txtPar_[i] = numero(fraVirtuale_, QStringLiteral("txtPar(%1)").arg(n));
        txtPar_[i]->setMaximumWidth(70);
        // The coefficient fields get the extra argument "0" + decimal separator + "0", a zero
        // written with the locale's separator.
        refuseLeavingUnlessNumber(txtPar_[i], QStringLiteral("0") + SeparatoreDecimale() + QStringLiteral("0"));
        const int row = 1 + i / perRiga, col = (i % perRiga) * 3;
        g->addWidget(lblVir_[i], row, col);
        g->addWidget(cmbTagVir_[i], row, col + 1);
        g->addWidget(txtPar_[i], row, col + 2);
    }
    return fraVirtuale_;
}

// ---------------------------------------------------------------- opening

bool frmEditTag::EditTag(Tag* oTag, bool Virt) {
    // Carica returns false when the row is missing or loading raised an error that guarded
    // reported. The dialog is then never shown, and the call counts as cancelled.
    if (!Carica(oTag, Virt)) return false;
    // exec blocks until done() is called by a save or a cancel; annullato_ turns false only on a
    // successful save.
    exec();
    return !annullato_;
}

bool frmEditTag::Carica(Tag* oTag, bool Virt) {
    // Reset on every call, so a reused dialog starts out as cancelled.
    annullato_ = true;
    bool trovato = false;
    // All loading runs inside guarded. An exception leaves trovato false, so EditTag returns false
    // without showing the dialog.
    guarded(QStringLiteral("EditTag"), [&] {
        DataEnvironment& de = DE();
        // The parameter lists offer the non-virtual tags as they are now.
        Recordset& nonVirtuali = de.rsTagNonVirtuali();
        // caricaListe reads rsTagNonVirtuali while it is open, so it has to be opened and
        // requeried here first. It is closed right after, so the lists hold a snapshot taken at
        // opening.
        ApriRs(nonVirtuali);
        nonVirtuali.Requery();
        caricaListe();
        ChiudiRs(nonVirtuali);

        t_ = oTag;
        // An existing tag decides by itself whether it is virtual; Virt matters only for a new
        // tag, when oTag is null.
        virtuale_ = oTag ? oTag->Virtuale() : Virt;
        // The default coefficient is one with the locale's separator, "1,0" under a comma locale,
        // so untouched rows show 1 instead of blank.
        const QString coeff = QStringLiteral("1") + SeparatoreDecimale() + QStringLiteral("0");
        // Every virtual row is reset, because caricaTag fills only the rows it finds and the
        // dialog may have been filled before.
        for (int i = 0; i < RigheVirtuali; ++i) {
            lblVir_[i]->setText(QString::number(i + 1));
            txtPar_[i]->setText(coeff);
            cmbTagVir_[i]->setCurrentIndex(-1);
        }
        // rsTag stays open after loading: caricaTag positions on the row, salva writes through it,
        // and a save, a cancel or the destructor closes it.
        ApriRs(de.rsTag());
        if (!oTag) {
            impostaDefault();
        } else if (!caricaTag()) {
            // Returning from the lambda leaves trovato false; caricaTag has already shown its
            // message.
            return;
        }
        // Only the group that matches the tag's kind is shown.
        fraOPC_->setVisible(!virtuale_);
        fraVirtuale_->setVisible(virtuale_);
        trovato = true;
    });
    // Runs after the visibility change, so the dialog fits the group that is shown; it runs even
    // when loading failed.
    adjustSize();
    return trovato;
}

void frmEditTag::caricaListe() {
    DataEnvironment& de = DE();
    // Pairs a list with its recordset, the column shown as text and the column kept as item data,
    // which is the key used by selectKey and selectedKey.
    struct Fonte {
        QComboBox* combo;
        Recordset& rs;
        const char* shown;
        const char* kept;
    };
    const Fonte fonti[] = {
        {cmbID_Categoria_, de.rsCategorieOrdinate(), "Categoria", "ID_Categoria"},
        {cmbID_UdM_, de.rsUdM(), "UdM", "ID_UdM"},
        {cmbID_UdMTot_, de.rsUdMTot(), "UdM", "ID_UdM"},
        {cmbFattoreUdM_, de.rsFattoriUdM(), "Valore", "Valore"},
        {cmbTCamp_, de.rsPeriodoCampionamento(), "Valore", "Valore"},
        {cmbCompensazione_, de.rsCompensazione(), "NomeFunzione", "ID_Compensazione"},
    };
    // Keeps refills from firing cmbCompensazione_Change on half-loaded lists; the blocker lasts to
    // the end of the function.
    const QSignalBlocker quiet(cmbCompensazione_);
    for (const Fonte& f : fonti) {
        // Each source is opened, requeried, read into its list and closed again, so the lists show
        // the tables' current rows.
        ApriRs(f.rs);
        f.rs.Requery();
        fillList(f.combo, f.rs, QString::fromLatin1(f.shown), QString::fromLatin1(f.kept));
        ChiudiRs(f.rs);
    }
    // The non-virtual tags, read once for the 27 parameter lists.
    Recordset& rs = de.rsTagNonVirtuali();
    QVector<QPair<QString, QVariant>> tags;
    // The RecordCount test avoids MoveFirst on an empty set; with no rows every parameter list
    // ends up empty.
    if (rs.RecordCount() > 0)
        for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
            tags.push_back({rs.Field(QStringLiteral("Nome")).toString(), rs.Field(QStringLiteral("ID_Tag"))});
    // Every parameter list gets the same names, with ID_Tag as item data, and starts with nothing
    // chosen.
    auto fill = [&tags](QComboBox* c) {
        c->clear();
        for (const auto& [nome, id] : tags) c->addItem(nome, id);
        c->setCurrentIndex(-1);
    };
    for (QComboBox* c : cmbTagComp_) fill(c);
    for (QComboBox* c : cmbTagVir_) fill(c);
}

void frmEditTag::impostaDefault() {
    DataEnvironment& de = DE();
    const std::pair<QComboBox*, Recordset*> keyed[] = {
        {cmbID_Categoria_, &de.rsCategorieOrdinate()},
        {cmbID_UdM_, &de.rsUdM()},
        {cmbID_UdMTot_, &de.rsUdMTot()},
        {cmbFattoreUdM_, &de.rsFattoriUdM()},
        {cmbTCamp_, &de.rsPeriodoCampionamento()},
    };
    for (const auto& [combo, rs] : keyed) {
        ApriRs(*rs);
        // A new tag starts with the first value of each recordset already chosen for category,
        // units, factor and sampling time.
        selectKey(combo, PrimoValore(*rs));
        ChiudiRs(*rs);
    }
    // The default ranges 0–100 for raw and scaled values pass verifica's strict min < max checks.
    txtMin_->setText(QStringLiteral("0"));
    txtMax_->setText(QStringLiteral("100"));
    txtSMin_->setText(QStringLiteral("0"));
    txtSMax_->setText(QStringLiteral("100"));
    chkSQR_->setChecked(false);
    chkVirtuale_->setChecked(virtuale_);
    txtNome_->clear();
    txtDescrizione_->clear();
    txtItemOPC_->clear();
    txtID_Tag_->clear();
    for (int i = 0; i < 3; ++i) {
        txtConst_[i]->clear();
        cmbTagComp_[i]->setCurrentIndex(-1);
    }
    // An empty opening name makes verifica treat any typed name as changed, so the data-table
    // clash check always runs for a new non-virtual tag.
    nomeApertura_.clear();
    {
        const QSignalBlocker quiet(cmbCompensazione_);
        // Key 0 is chosen silently; the handler is then called once by hand, so the labels follow
        // even when the index did not change.
        selectKey(cmbCompensazione_, 0);
    }
    cmbCompensazione_Change();
}

bool frmEditTag::caricaTag() {
    Recordset& rs = DE().rsTag();
    if (rs.RecordCount() > 0) {
        rs.MoveFirst();
        // The search starts from the first row; a missing ID leaves the recordset at Eof.
        rs.Find(QStringLiteral("ID_Tag = ") + QString::number(t_->ID_Tag()));
    }
    // An empty set and a failed search both end here: the message is shown, and Carica returns
    // false.
    if (rs.RecordCount() == 0 || rs.Eof()) {
        messageService().msgBox(QStringLiteral("Record non trovato!"), MsgBox::Exclamation, QStringLiteral("Errore!"));
        return false;
    }
    // f reads a column of the current row by name.
    auto f = [&rs](const char* name) { return rs.Field(QString::fromLatin1(name)); };
    // Kept so that verifica and salva can tell whether the name changed; the data table is renamed
    // only then.
    nomeApertura_ = f("Nome").toString();
    txtNome_->setText(nomeApertura_);
    // Any nonzero Virtuale checks the box; scriviRiga writes -1 for true.
    chkVirtuale_->setChecked(f("Virtuale").toInt() != 0);
    chkSQR_->setChecked(!f("SQR").isNull() && f("SQR").toInt() != 0);
    txtID_Tag_->setText(f("ID_Tag").toString());
    txtDescrizione_->setText(f("Descrizione").isNull() ? QString() : f("Descrizione").toString());
    selectKey(cmbID_Categoria_, f("ID_Categoria"));
    selectKey(cmbID_UdM_, f("ID_UdM"));
    selectKey(cmbID_UdMTot_, f("ID_UdMTot"));
    selectKey(cmbFattoreUdM_, f("FattoreUdM"));
    // A stored factor that is not among the list's values is added as one more item holding that
    // value. Saving without a change then writes it back instead of Null.
    if (cmbFattoreUdM_->currentIndex() < 0 && !f("FattoreUdM").isNull()) {
        cmbFattoreUdM_->addItem(numberText(f("FattoreUdM")), f("FattoreUdM"));
        cmbFattoreUdM_->setCurrentIndex(cmbFattoreUdM_->count() - 1);
    }
    txtItemOPC_->setText(f("StrItemOPC").isNull() ? QString() : f("StrItemOPC").toString());
    // A virtual tag's row may hold no range (rows not written by this editor); the hidden fields
    // then get the defaults, so that the range checks do not refuse what the user cannot see.
    const std::pair<QLineEdit*, const char*> range[] = {
        {txtMin_, "Min"}, {txtMax_, "Max"}, {txtSMin_, "SMin"}, {txtSMax_, "SMax"}};
    const char* defaults[] = {"0", "100", "0", "100"};
    // The four range fields are filled in the same way; for example, a Null Max becomes "100".
    for (int i = 0; i < 4; ++i) {
        const QVariant v = f(range[i].second);
        range[i].first->setText(v.isNull() ? QString::fromLatin1(defaults[i]) : numberText(v));
    }
    // A sampling time that is not in the list stays as it is, as the factor above.
    selectKey(cmbTCamp_, f("TCamp"));
    if (cmbTCamp_->currentIndex() < 0 && !f("TCamp").isNull()) {
        cmbTCamp_->addItem(numberText(f("TCamp")), f("TCamp"));
        cmbTCamp_->setCurrentIndex(cmbTCamp_->count() - 1);
    }
    // If TCamp is Null, nothing has been selected yet, so the first entry is chosen and the save
    // writes a value.
    if (cmbTCamp_->currentIndex() < 0 && cmbTCamp_->count() > 0) cmbTCamp_->setCurrentIndex(0);
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        // Columns TagComp1..3 and ConstComp1..3 fill compensation rows 1 to 3.
        selectKey(cmbTagComp_[i], rs.Field(QStringLiteral("TagComp") + n));
        txtConst_[i]->setText(numberText(rs.Field(QStringLiteral("ConstComp") + n)));
    }
    if (virtuale_) {
        DataEnvironment& de = DE();
        // Loads rsTagVir with this tag's parameter rows, each carrying its 1-based row number in
        // Numero.
        de.TagVir(t_->ID_Tag());
        Recordset& vir = de.rsTagVir();
        if (vir.RecordCount() > 0) {
            for (vir.MoveFirst(); !vir.Eof(); vir.MoveNext()) {
                const int numero = vir.Field(QStringLiteral("Numero")).toInt();
                // Numbers outside 1..RigheVirtuali are skipped instead of indexing past the
                // arrays. Numero 3, for example, fills cmbTagVir_[2] and txtPar_[2].
                if (numero < 1 || numero > RigheVirtuali) continue;
                selectKey(cmbTagVir_[numero - 1], vir.Field(QStringLiteral("ID_TagPar")));
                txtPar_[numero - 1]->setText(numberText(vir.Field(QStringLiteral("Parametro"))));
            }
        }
        ChiudiRs(vir);
    }
    {
        const QSignalBlocker quiet(cmbCompensazione_);
        // A Null FunzioneK is read as function 0, the same default a new tag gets.
        selectKey(cmbCompensazione_, f("FunzioneK").isNull() ? QVariant(0) : f("FunzioneK"));
    }
    cmbCompensazione_Change();
    return true;
}

// ---------------------------------------------------------------- compensation labels

void frmEditTag::cmbCompensazione_Change() {
    // With nothing selected, key 0 is chosen silently, so the labels below describe a real
    // function.
    if (cmbCompensazione_->currentIndex() < 0) {
        const QSignalBlocker quiet(cmbCompensazione_);
        selectKey(cmbCompensazione_, 0);
    }
    const QVariant key = selectedKey(cmbCompensazione_);
    const qint32 k = key.isNull() ? 0 : key.toInt();
    const FunzioniCompensazione& fk = funzioniCompensazione();
    const QStringList nomiPar = fk.NomiParametri(k);
    const QStringList nomiConst = fk.NomiCostanti(k);
    // Negative counts are read as 0, which disables every row.
    const int n = std::max<int>(0, fk.NumeroParametri(k));
    const int m = std::max<int>(0, fk.NumeroCostanti(k));
    // For example, with n = 2, lists 1 and 2 are enabled under nomiPar[0] and nomiPar[1], while
    // list 3 is disabled and labelled "Parametro 3". A disabled list keeps its choice, but
    // scriviRiga writes Null for it.
    for (int i = 1; i <= 3; ++i) {
        const bool on = i <= n;
        // A function that declares more parameters than it has names raises AppError 9.
        if (on && (i > nomiPar.size())) throw AppError(9, QStringLiteral("Indice non compreso nell'intervallo"));
        cmbTagComp_[i - 1]->setEnabled(on);
        lblPar_[i - 1]->setText(on ? nomiPar.at(i - 1) : QStringLiteral("Parametro ") + QString::number(i));
        lblPar_[i - 1]->setEnabled(on);
    }
    // A function with more than three parameters cannot be shown in three rows; the error is
    // raised after the three rows have been set.
    if (n > 3) throw AppError(9, QStringLiteral("Indice non compreso nell'intervallo"));
    for (int i = 1; i <= 3; ++i) {
        const bool on = i <= m;
        if (on && (i > nomiConst.size())) throw AppError(9, QStringLiteral("Indice non compreso nell'intervallo"));
        txtConst_[i - 1]->setEnabled(on);
        lblConst_[i - 1]->setText(on ? nomiConst.at(i - 1) : QStringLiteral("Costante ") + QString::number(i));
        lblConst_[i - 1]->setEnabled(on);
    }
    if (m > 3) throw AppError(9, QStringLiteral("Indice non compreso nell'intervallo"));
}

// ---------------------------------------------------------------- choosers

void frmEditTag::scegliCategoria() {
    // prima is kept so that a cancelled chooser restores the previous category.
    const QVariant prima = selectedKey(cmbID_Categoria_);
    const QString scelta = SelezionaCategoria(prima.isNull() ? QString() : prima.toString());
    Recordset& rs = DE().rsCategorieOrdinate();
    ApriRs(rs);
    // The list is reloaded even when the chooser was cancelled, because the chooser may have
    // changed the categories. prima is selected again if it still exists.
    rs.Requery();
    fillList(cmbID_Categoria_, rs, QStringLiteral("Categoria"), QStringLiteral("ID_Categoria"));
    ChiudiRs(rs);
    selectKey(cmbID_Categoria_, scelta.isEmpty() ? prima : QVariant(scelta));
}

void frmEditTag::scegliUdM(bool tot) {
    QComboBox* combo = tot ? cmbID_UdMTot_ : cmbID_UdM_;
    Recordset& rs = tot ? DE().rsUdMTot() : DE().rsUdM();
    const QVariant prima = selectedKey(combo);
    // The chooser works on the same units recordset that fills this list.
    const QString scelta = SelezionaUdM(prima.isNull() ? QString() : prima.toString(), rs);
    // Unlike the category, the unit list is reloaded only when a unit was chosen; a cancel leaves
    // both the list and the choice as they were.
    if (scelta.isEmpty()) return;
    ApriRs(rs);
    rs.Requery();
    fillList(combo, rs, QStringLiteral("UdM"), QStringLiteral("ID_UdM"));
    ChiudiRs(rs);
    selectKey(combo, scelta);
}

void frmEditTag::scegliItemOPC() {
    // The item picker shows the configurator's connections and writes the chosen item's path
    // ("server\group\item") straight into the item box.
    frmShowOPC picker(this);
    picker.tb = txtItemOPC_;
    // The configuration file is set only when a main window link exists.
    if (MainWindowLink* link = mainWindowLink()) picker.FileConfigurazione = link->oIniConfigurazione().File();
    picker.Form_Load();
    MostraModale(picker);
    // Focus returns to the item box once the picker closes.
    txtItemOPC_->setFocus();
}

// ---------------------------------------------------------------- saving

bool frmEditTag::rifiuta(const QString& text, QWidget* focus) {
    // Shows the message and moves focus to the field at fault. It always returns false, so
    // verifica can return rifiuta(...) directly.
    messageService().msgBox(text, MsgBox::Information, kAttenzione);
    if (focus) focus->setFocus();
    return false;
}

// Checks run in order and stop at the first failure: name, required lists, ranges, compensation
// inputs, virtual coefficients, duplicates, then clashes with data tables.
bool frmEditTag::verifica() {
    const QString nome = txtNome_->text();
    if (nome.isEmpty()) return rifiuta(QStringLiteral("Nome Tag mancante!"), txtNome_);
    // The name is also the name of the tag's measurement table.
    if (nome.size() > MaxTableNameLength)
        return rifiuta(
            QStringLiteral("Nome Tag troppo lungo: al massimo %1 caratteri!").arg(MaxTableNameLength),
            txtNome_);
    // The comparison ignores case, so "SQLite_x" is refused as well.
    if (nome.startsWith(QStringLiteral("sqlite_"), Qt::CaseInsensitive))
        return rifiuta(
            QStringLiteral("Nome Tag non valido: i nomi che iniziano con \"sqlite_\" sono riservati "
                           "al database!"),
            txtNome_);
    const std::pair<QComboBox*, const char*> obbligatori[] = {
        {cmbID_Categoria_, "Categoria mancante!"},
        {cmbID_UdM_, "Unità di Misura mancante!"},
        {cmbID_UdMTot_, "Unità di Misura Totalizzazione mancante!"},
    };
    for (const auto& [lista, messaggio] : obbligatori)
        if (selectedKey(lista).isNull()) return rifiuta(QString::fromUtf8(messaggio), lista);
    for (QLineEdit* e : {txtMin_, txtMax_, txtSMin_, txtSMax_}) {
        LineEditBox box(e);
        // ValoreNonNumerico shows its own message, so only the focus is set here.
        if (ValoreNonNumerico(box)) {
            e->setFocus();
            return false;
        }
    }
    // The check is strict: Min 0 with Max 0 is refused.
    if (!(toNumber(txtMin_->text()) < toNumber(txtMax_->text())))
        return rifiuta(QStringLiteral("Condizioni sui limiti non rispettata!") + crlf() + crlf() +
                           QStringLiteral("'Soglia Minima < Soglia Massima'"),
                       txtMin_);
    if (!(toNumber(txtSMin_->text()) < toNumber(txtSMax_->text())))
        return rifiuta(QStringLiteral("Condizioni sui limiti non rispettata!") + crlf() + crlf() +
                           QStringLiteral("'Valore Minimo Scalato < Valore Massimo Scalato'"),
                       txtSMin_);
    const QVariant key = selectedKey(cmbCompensazione_);
    const qint32 k = key.isNull() ? 0 : key.toInt();
    // The counts are clamped to 0..3 as in scriviRiga, so only the enabled rows are required.
    const int n = std::clamp<int>(funzioniCompensazione().NumeroParametri(k), 0, 3);
    const int m = std::clamp<int>(funzioniCompensazione().NumeroCostanti(k), 0, 3);
    for (int i = 0; i < n; ++i)
        if (cmbTagComp_[i]->currentIndex() < 0)
            return rifiuta(QStringLiteral("Parametro <<") + lblPar_[i]->text() + QStringLiteral(">> mancante!"),
                           cmbTagComp_[i]);
    for (int i = 0; i < m; ++i) {
        // Trimming makes a field holding only spaces count as missing.
        if (txtConst_[i]->text().trimmed().isEmpty())
            return rifiuta(QStringLiteral("Costante <<") + lblConst_[i]->text() + QStringLiteral(">> mancante!"),
                           txtConst_[i]);
        LineEditBox box(txtConst_[i]);
        if (ValoreNonNumerico(box)) {
            txtConst_[i]->setFocus();
            return false;
        }
    }
    // A coefficient that is not a number would drop its row at the save; an empty one drops it
    // as the user meant.
    if (virtuale_) {
        for (QLineEdit* e : txtPar_) {
            if (e->text().trimmed().isEmpty()) continue;
            LineEditBox box(e);
            if (ValoreNonNumerico(box)) {
                e->setFocus();
                return false;
            }
        }
    }
    // Compared case-insensitively against every loaded tag except the one being edited (matched by
    // pointer t_). Keeping the tag's own name, or changing only its case, therefore passes.
    for (const auto& e : oTags())
        if (e.tag.get() != t_ && e.tag->Nome().compare(nome, Qt::CaseInsensitive) == 0)
            return rifiuta(QStringLiteral("Nome della Tag già presente!"), txtNome_);
    // The measurement table is named after the tag: a table of Dati.mdb (PeriodoTot, TotMensili, or
    // the table a deleted tag left with its rows) cannot become this tag's.
    if (!virtuale_ && nome.compare(nomeApertura_, Qt::CaseInsensitive) != 0) {
        const QString tabella = tabellaDatiEsistente(nome);
        // A table for which tabellaDiMisura holds gets the message naming it; any other existing
        // table gets the second message.
        if (!tabella.isEmpty() && tabellaDiMisura(tabella))
            return rifiuta(
                QStringLiteral("Nome della Tag non disponibile: il database dati conserva la tabella \"%1\" "
                               "con i dati di una Tag eliminata.\r\nScegliere un altro nome.")
                    .arg(tabella),
                txtNome_);
        if (!tabella.isEmpty())
            return rifiuta(
                QStringLiteral("Nome della Tag non disponibile: è il nome di una tabella del database dati."),
                txtNome_);
    }
    return true;
}

void frmEditTag::scriviRiga(Recordset& rs, bool nuovo) {
    // Virtuale is written only on a new row; editing never changes a tag's kind.
    if (nuovo) {
        rs.AddNew();
        // True is stored as -1, the same as SQR.
        rs.setField(QStringLiteral("Virtuale"), virtuale_ ? -1 : 0);
    }
    rs.setField(QStringLiteral("Nome"), txtNome_->text());
    rs.setField(QStringLiteral("Descrizione"), txtDescrizione_->text());
    rs.setField(QStringLiteral("ID_Categoria"), selectedKey(cmbID_Categoria_));
    rs.setField(QStringLiteral("StrItemOPC"), txtItemOPC_->text());
    rs.setField(QStringLiteral("ID_UdM"), selectedKey(cmbID_UdM_));
    rs.setField(QStringLiteral("ID_UdMTot"), selectedKey(cmbID_UdMTot_));
    rs.setField(QStringLiteral("FattoreUdM"), selectedKey(cmbFattoreUdM_));
    rs.setField(QStringLiteral("Min"), toNumber(txtMin_->text()));
    rs.setField(QStringLiteral("Max"), toNumber(txtMax_->text()));
    rs.setField(QStringLiteral("SMin"), toNumber(txtSMin_->text()));
    rs.setField(QStringLiteral("SMax"), toNumber(txtSMax_->text()));
    rs.setField(QStringLiteral("TCamp"), selectedKey(cmbTCamp_));
    const QVariant key = selectedKey(cmbCompensazione_);
    const qint32 k = key.isNull() ? 0 : key.toInt();
    rs.setField(QStringLiteral("FunzioneK"), k);
    rs.setField(QStringLiteral("SQR"), chkSQR_->isChecked() ? -1 : 0);
    // An unused compensation tag is Null: the columns reference table Tag.
    const int n = std::clamp<int>(funzioniCompensazione().NumeroParametri(k), 0, 3);
    const int m = std::clamp<int>(funzioniCompensazione().NumeroCostanti(k), 0, 3);
    for (int i = 0; i < 3; ++i) {
        const QString c = QString::number(i + 1);
        // Rows beyond the function's counts are written as Null, even when their list still shows
        // a tag.
        rs.setField(QStringLiteral("TagComp") + c, i < n ? selectedKey(cmbTagComp_[i]) : QVariant());
        rs.setField(QStringLiteral("ConstComp") + c, i < m ? QVariant(toNumber(txtConst_[i]->text())) : QVariant());
    }
    // salva reads the new row's ID_Tag only after this Update.
    rs.Update();
}

void frmEditTag::scriviParametriVirtuali(qint32 idTag) {
    DataEnvironment& de = DE();
    // All of the tag's parameter rows are deleted and then rewritten from the controls, so a
    // cleared row disappears. salva calls this inside its transaction.
    de.Configurazione().Execute(QStringLiteral("DELETE FROM ParTagVirtuali WHERE ID_Tag=?"), {idTag});
    Recordset& rs = de.rsParTagVirtuali();
    ApriRs(rs);
    for (int i = 0; i < RigheVirtuali; ++i) {
        bool numero = false;
        const double coeff = QLocale().toDouble(txtPar_[i]->text().trimmed(), &numero);
        // A row is written only when its coefficient parses in the current locale, is nonzero and
        // has a tag chosen. Under a comma locale, "0,0" is skipped, while "2,5" with a tag is
        // written with Numero i + 1 and 2.5.
        if (!numero || coeff == 0 || cmbTagVir_[i]->currentIndex() < 0) continue;
        rs.AddNew();
        rs.setField(QStringLiteral("ID_Tag"), idTag);
        rs.setField(QStringLiteral("Numero"), i + 1);
        rs.setField(QStringLiteral("ID_TagPar"), selectedKey(cmbTagVir_[i]));
        rs.setField(QStringLiteral("Parametro"), coeff);
        rs.Update();
    }
    ChiudiRs(rs);
}

void frmEditTag::riapriRsTag() {
    // After a failed save the recordset's rows may hold what was rolled back: read them again.
    Recordset& rs = DE().rsTag();
    try {
        // A pending edit is cancelled first. Errors are ignored because the recordset may be
        // unusable after the failure.
        if (rs.isOpen() && rs.EditMode() != EditMode::None) rs.CancelUpdate();
    } catch (...) {
    }
    // Closing and reopening reads the rows again from the database.
    ChiudiRs(rs);
    ApriRs(rs);
    // For a new tag t_ is still null, so the recordset is left at its first row.
    if (t_ && rs.isOpen() && rs.RecordCount() > 0) {
        rs.MoveFirst();
        rs.Find(QStringLiteral("ID_Tag = ") + QString::number(t_->ID_Tag()));
    }
}

void frmEditTag::cmdApplica_Click() {
    // ok is set only after both verifica and salva succeed; on any other path the dialog stays
    // open.
    bool ok = false;
    try {
        if (!verifica()) return;
        salva();
        ok = true;
    } catch (const AppError& e) {
        guarded(QStringLiteral("cmdApplica_Click"), [this] { riapriRsTag(); });
        // A refused row, whether a duplicate from the database or from the collection, gets the
        // duplicate-name message; other errors get the standard report.
        if (e.Number() == DbError::RowRefused)
            messageService().msgBox(QStringLiteral("Nome della Tag già presente!"), MsgBox::Information, kAttenzione);
        else
            showStandardError(QStringLiteral("cmdApplica_Click"), e);
    } catch (const std::exception& e) {
        guarded(QStringLiteral("cmdApplica_Click"), [this] { riapriRsTag(); });
        // Non-application exceptions are reported with number 0 and their text.
        showStandardError(QStringLiteral("cmdApplica_Click"), 0, QString::fromLocal8Bit(e.what()));
    }
    if (!ok) return;
    // Closing rsTag runs under guarded, so an error there does not stop the dialog from being
    // accepted.
    guarded(QStringLiteral("cmdApplica_Click"), [this] { ChiudiRs(DE().rsTag()); });
    annullato_ = false;
    done(QDialog::Accepted);
}

void frmEditTag::salva() {
    DataEnvironment& de = DE();
    Recordset& rs = de.rsTag();
    ApriRs(rs);
    // A tag is new when EditTag received none.
    const bool nuovo = !t_;
    if (!nuovo) {
        if (rs.RecordCount() > 0) {
            rs.MoveFirst();
            rs.Find(QStringLiteral("ID_Tag = ") + QString::number(t_->ID_Tag()));
        }
        // A row deleted since loading raises RowNotFound, which cmdApplica_Click reports.
        if (rs.RecordCount() == 0 || rs.Eof()) throw AppError(DbError::RowNotFound, QStringLiteral("Record non trovato!"));
    }
    const QString nome = txtNome_->text();

    if (nuovo) {
        // Row and parameter rows in one transaction; the measurement table and the object are made
        // inside it, and undone if it does not commit.
        auto tag = std::make_shared<Tag>();
        bool tabellaCreata = false;
        bool aggiunto = false;
        try {
            Transazione tx(de.Configurazione());
            scriviRiga(rs, true);
            // The ID is read from the row after scriviRiga's Update.
            const qint32 id = rs.Field(QStringLiteral("ID_Tag")).toInt();
            if (virtuale_) scriviParametriVirtuali(id);
            // Only non-virtual tags get a measurement table. The result marks whether the catch
            // must drop it again.
            if (!virtuale_) tabellaCreata = assicuraTabellaDati(nome);
            // A row the tag cannot be built from is not kept.
            if (const std::optional<AppError> e = LeggiTagRecord(rs, *tag)) throw *e;
            // The tag built from the row has to carry the same ID and name that were just written.
            if (tag->ID_Tag() != id || tag->Nome() != nome)
                throw AppError(DbError::Failed, QStringLiteral("Tag %1 non caricata").arg(nome));
            // Duplicates are checked by ID and by name before Add, and a failing Add counts the
            // same way. All of them raise RowRefused, which is reported as a duplicate name.
            if (oTags().find(KeyID(id)) || oTags().IsPresent(nome))
                throw AppError(DbError::RowRefused, QStringLiteral("Tag %1 già presente").arg(nome));
            if (!oTags().Add(tag)) throw AppError(DbError::RowRefused, QStringLiteral("Tag %1 già presente").arg(nome));
            aggiunto = true;
            tx.commit();
        } catch (...) {
            // Undone in this order: the tag leaves the collection, then the new table is dropped,
            // then the error is rethrown to cmdApplica_Click.
            if (aggiunto) oTags().Remove(KeyID(tag->ID_Tag()));
            if (tabellaCreata) EliminaTabellaDati(nome);
            throw;
        }
        // From here on, t_ and nomeApertura_ describe the saved tag.
        t_ = tag.get();
        nomeApertura_ = nome;
        return;
    }

    // The table is renamed only for a non-virtual tag whose name differs exactly; a change of case
    // only also counts here.
    const bool rinomina = !virtuale_ && nome != nomeApertura_;
    {
        Transazione tx(de.Configurazione());
        scriviRiga(rs, false);
        if (virtuale_) scriviParametriVirtuali(t_->ID_Tag());
        {
            // A row the tag cannot be built from is not kept (tried on a tag of its own, so the
            // edited one keeps its properties if the save fails).
            Tag prova;
            if (const std::optional<AppError> e = LeggiTagRecord(rs, prova)) throw *e;
        }
        // The table is renamed before the commit. If the commit fails, it is renamed back, any
        // error of that is ignored, and the original error is rethrown.
        if (rinomina) rinominaTabellaDati(nomeApertura_, nome);
        try {
            tx.commit();
        } catch (...) {
            if (rinomina) {
                try {
                    rinominaTabellaDati(nome, nomeApertura_);
                } catch (...) {
                }
            }
            throw;
        }
    }
    // The in-memory tag takes the row's values only after the commit has succeeded.
    AggiornaTagRecord(rs, *t_);
    if (rinomina) nomeApertura_ = nome;
    if (virtuale_) {
        // The running totals follow the new parameters.
        t_->setEnable(false);
        if (MainWindowLink* link = mainWindowLink()) link->MostraAttesaTagVirtuale(*t_);
        if (t_) t_->setEnable(true);
    }
}

void frmEditTag::cmdChiudi_Click() {
    try {
        // Errors are ignored, so a cancel always closes the dialog.
        if (dataStore().DE) ChiudiRs(DE().rsTag());
    } catch (...) {
    }
    annullato_ = true;
    done(QDialog::Rejected);
}

// Any rejection, including Escape, takes the same cancel path.
void frmEditTag::reject() { cmdChiudi_Click(); }

void frmEditTag::closeEvent(QCloseEvent* event) {
    // cmdChiudi_Click already calls done(Rejected); accepting the event then lets the window
    // close.
    cmdChiudi_Click();
    event->accept();
}
