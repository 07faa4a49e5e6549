/*
 * Edits one schedule row of DE's rsSchedule in a modal dialog: a description, three choice lists
 * filled from the action, page and frequency tables, and hour and minute boxes, each paired with
 * an arrow control. EditSchedule fills the lists, moves to the row or starts a new one, and runs
 * the dialog. cmdApplica_Click checks the times, writes every field and calls Update, while
 * cmdChiudi_Click, Escape and the close box cancel the pending change. EditSchedule returns
 * whether the row was saved, and ID_ then holds the row's ID_Schedule. Once EditSchedule has
 * opened the recordset, it stays open until the destructor.
 */
#include "frmEditSchedule.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <tuple>

#include "AppError.h"
#include "DataStore.h"
#include "DbError.h"
#include "ListSupport.h"
#include "MessageService.h"
#include "modADODB.h"

namespace {

// A text box with its up-down control: the box shows and takes the number, the arrows step it.
QLineEdit* numberBox(QWidget* parent, const QString& name, const QString& udName, int max, QSpinBox*& updown,
                     QHBoxLayout* row) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    // The validator limits what can be typed and two characters cover 23 or 59, but
    // cmdApplica_Click still checks the range with fuoriIntervallo.
    box->setValidator(new QIntValidator(0, max, box));
    box->setMaxLength(2);
    box->setFixedWidth(40);
    updown = new QSpinBox(parent);
    updown->setObjectName(udName);
    updown->setRange(0, max);
    updown->setFixedWidth(18);
    // The spin box's own number is drawn transparent so only its arrows show; the text box beside
    // it displays the value.
    updown->setStyleSheet(QStringLiteral("QSpinBox { color: transparent; selection-color: transparent; "
                                         "selection-background-color: transparent; }"));
    // Keyboard focus never lands on the arrow control, so typing always goes to the text box.
    updown->setFocusPolicy(Qt::NoFocus);
    QSpinBox* ud = updown;
    // An arrow step writes the number into the box only when it differs. The box's textChanged
    // handler then finds the same value and goes no further.
    QObject::connect(ud, &QSpinBox::valueChanged, box, [box](int v) {
        if (box->text() != QString::number(v)) box->setText(QString::number(v));
    });
    // Typed text sets the arrows' value with signals blocked, so the handler above does not
    // rewrite the box while the user types. For example, typing "07" sets the arrows to 7 but
    // leaves the box showing "07". Text that is not a number leaves the arrows alone.
    QObject::connect(box, &QLineEdit::textChanged, ud, [ud](const QString& text) {
        bool ok = false;
        const int v = text.toInt(&ok);
        if (ok && v != ud->value()) {
            const QSignalBlocker block(ud);
            ud->setValue(v);
        }
    });
    row->addWidget(box);
    row->addWidget(updown);
    row->addStretch(1);
    return box;
}

QComboBox* choiceList(QWidget* parent, const QString& name) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(false);
    return c;
}

// The value kept by a list: the chosen entry's key, Null when none is chosen.
QVariant chosenKey(const QComboBox* c) { return c->currentIndex() >= 0 ? c->currentData() : QVariant(); }

// An unknown key makes findData return -1, which leaves the list with no entry chosen, the same as
// a Null key. Keys are compared as int, the type they were added with.
void selectKey(QComboBox* c, const QVariant& key) { c->setCurrentIndex(key.isNull() ? -1 : c->findData(key.toInt())); }

// A text box's whole number for a 16-bit column; Null when empty (the row is then refused).
QVariant shortValue(const QLineEdit* box) {
    if (box->text().trimmed().isEmpty()) return QVariant();
    bool ok = false;
    const int v = box->text().trimmed().toInt(&ok);
    // Text that is not a whole number, or that does not fit in 16 bits, throws TypeMismatch.
    // cmdApplica_Click does not treat that as a refused row, so it is rethrown.
    if (!ok || v < -32768 || v > 32767) throw AppError(AppError::TypeMismatch, QStringLiteral("Tipo non corrispondente"));
    return v;
}

// A typed hour or minute outside 0..max (an empty box is left to the row's own refusal).
bool fuoriIntervallo(const QLineEdit* box, int max) {
    const QString text = box->text().trimmed();
    if (text.isEmpty()) return false;
    bool ok = false;
    const int v = text.toInt(&ok);
    // For example, "24" with max 23 and "-1" are both out of range, and so is "x" because it does
    // not parse.
    return !ok || v < 0 || v > max;
}

}  // namespace

frmEditSchedule::frmEditSchedule(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmEditSchedule"));
    setWindowTitle(QStringLiteral(" Modifica Schedule"));
    setModal(true);
    auto* grid = new QGridLayout(this);
    // Each label goes in column 0 of its row, and the row's field goes in column 1.
    auto label = [&](int r, const QString& text) { grid->addWidget(new QLabel(text, this), r, 0); };
    label(0, QStringLiteral("Descrizione:"));
    txtDescrizione_ = new QLineEdit(this);
    txtDescrizione_->setObjectName(QStringLiteral("txtDescrizione"));
    txtDescrizione_->setMinimumWidth(260);
    grid->addWidget(txtDescrizione_, 0, 1);
    label(1, QStringLiteral("Azione:"));
    grid->addWidget(cmbAzione_ = choiceList(this, QStringLiteral("cmbAzione")), 1, 1);
    label(2, QStringLiteral("Report:"));
    grid->addWidget(cmbReport_ = choiceList(this, QStringLiteral("cmbReport")), 2, 1);
    label(3, QStringLiteral("Frequenza:"));
    grid->addWidget(cmbFrequenza_ = choiceList(this, QStringLiteral("cmbFrequenza")), 3, 1);
    label(4, QStringLiteral("Ore:"));
    auto* ore = new QHBoxLayout;
    ore->setSpacing(0);
    // numberBox sets udOra_ and UpDown1_ through its reference parameter.
    txtOra_ = numberBox(this, QStringLiteral("txtOra"), QStringLiteral("udOra"), 23, udOra_, ore);
    grid->addLayout(ore, 4, 1);
    label(5, QStringLiteral("Minuti:"));
    auto* minuti = new QHBoxLayout;
    minuti->setSpacing(0);
    txtMinuti_ = numberBox(this, QStringLiteral("txtMinuti"), QStringLiteral("UpDown1"), 59, UpDown1_, minuti);
    grid->addLayout(minuti, 5, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* salva = new QPushButton(QStringLiteral("&Salva"), this);
    salva->setObjectName(QStringLiteral("cmdApplica"));
    auto* annulla = new QPushButton(QStringLiteral("&Annulla"), this);
    annulla->setObjectName(QStringLiteral("cmdChiudi"));
    for (QPushButton* b : {salva, annulla}) {
        // Neither button is auto-default, so taking focus does not make either one the dialog's
        // Enter button.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    grid->addLayout(buttons, 6, 0, 1, 2);
    connect(salva, &QPushButton::clicked, this,
            [this] { eseguiGestore(QStringLiteral("cmdApplica_Click"), [this] { cmdApplica_Click(); }); });
    connect(annulla, &QPushButton::clicked, this,
            [this] { eseguiGestore(QStringLiteral("cmdChiudi_Click"), [this] { cmdChiudi_Click(); }); });
}

frmEditSchedule::~frmEditSchedule() {
    // The recordset is closed only when EditSchedule opened it and the data environment still
    // exists.
    if (aperto_ && dataStore().DE) ChiudiRs(DE().rsSchedule());
}

void frmEditSchedule::caricaListe() {
    // The lists are emptied first, so a second EditSchedule on the same dialog does not repeat
    // entries.
    cmbAzione_->clear();
    cmbReport_->clear();
    cmbFrequenza_->clear();
    Recordset& azioni = DE().rsScheduleAzioni();
    ApriRs(azioni);
    // Requeried so the action list reflects the table's current rows.
    azioni.Requery();
    for (azioni.MoveFirst(); !azioni.Eof(); azioni.MoveNext())
        cmbAzione_->addItem(azioni.Field(QStringLiteral("Azione")).toString(), azioni.Field(QStringLiteral("ID_Azione")).toInt());
    // The pages through a recordset of our own: DE's page recordset is shared with the page windows.
    Recordset pagine;
    pagine.setSource(DE().Configurazione(), SourceKind::Sql,
                     QStringLiteral("SELECT ID_Pagina, Nome FROM PagineVisualizzazione ORDER BY Nome"), LockType::ReadOnly);
    pagine.Open();
    for (; !pagine.Eof(); pagine.MoveNext())
        cmbReport_->addItem(pagine.Field(QStringLiteral("Nome")).toString(), pagine.Field(QStringLiteral("ID_Pagina")).toInt());
    // The local recordset is closed as soon as its rows are copied into the list.
    pagine.Close();
    DE().ScheduleFrequenza();
    Recordset& frequenze = DE().rsScheduleFrequenza();
    for (frequenze.MoveFirst(); !frequenze.Eof(); frequenze.MoveNext())
        cmbFrequenza_->addItem(frequenze.Field(QStringLiteral("Frequenza")).toString(),
                               frequenze.Field(QStringLiteral("ID_Frequenza")).toInt());
}

void frmEditSchedule::mostraRiga(Recordset& rs) {
    // ID_Schedule_ holds the shown row's key; a new row uses -1 instead.
    ID_Schedule_ = rs.Field(QStringLiteral("ID_Schedule")).toInt();
    txtDescrizione_->setText(rs.Field(QStringLiteral("Descrizione")).toString());
    selectKey(cmbAzione_, rs.Field(QStringLiteral("ID_Azione")));
    selectKey(cmbReport_, rs.Field(QStringLiteral("ID_Pagina")));
    selectKey(cmbFrequenza_, rs.Field(QStringLiteral("ID_Frequenza")));
    // Setting the text also moves the arrow controls, through the boxes' textChanged handlers.
    txtOra_->setText(rs.Field(QStringLiteral("Ora")).toString());
    txtMinuti_->setText(rs.Field(QStringLiteral("Minuto")).toString());
}

bool frmEditSchedule::EditSchedule(qint32 ID_Schedule) {
    // Starts as cancelled, so any way out except a successful save makes EditSchedule return
    // false.
    annullato_ = true;
    bool ready = false;
    eseguiGestore(QStringLiteral("EditSchedule"), [&] {
        ID_ = ID_Schedule;
        caricaListe();
        Recordset& rs = DE().rsSchedule();
        ApriRs(rs);
        // When ApriRs leaves the recordset closed, ready stays false and the dialog is never
        // shown.
        if (!rs.isOpen()) return;
        aperto_ = true;
        // -1 asks for a new row; any other ID is searched for among the existing rows.
        if (ID_Schedule != -1) {
            rs.MoveFirst();
            rs.Find(QStringLiteral("ID_Schedule=") + QString::number(ID_Schedule));
            mostraRiga(rs);  // fails at the end of the rows: no such schedule
        } else {
            // AddNew leaves a pending row that cmdApplica_Click stores with Update or
            // cmdChiudi_Click cancels.
            rs.AddNew();
            ID_Schedule_ = -1;
            txtDescrizione_->clear();
            // With no entry chosen, chosenKey returns Null, so a save writes Null for that field.
            for (QComboBox* c : {cmbAzione_, cmbReport_, cmbFrequenza_}) c->setCurrentIndex(-1);
            txtOra_->setText(QStringLiteral("0"));
            txtMinuti_->setText(QStringLiteral("0"));
        }
        ready = true;
    });
    // A failure while loading returns false without showing the dialog.
    if (!ready) return false;
    exec();
    return !annullato_;
}

void frmEditSchedule::cmdApplica_Click() {
    Recordset& rs = DE().rsSchedule();
    // Each time box paired with its upper limit and its message. They are checked in order, so a
    // bad hour is reported before a bad minute.
    const std::tuple<QLineEdit*, int, const char*> orario[] = {
        {txtOra_, 23, "Il valore delle Ore deve essere compreso tra 0 e 23!"},
        {txtMinuti_, 59, "Il valore dei Minuti deve essere compreso tra 0 e 59!"},
    };
    for (const auto& [box, max, testo] : orario) {
        // Only the first out-of-range box is reported. It gets focus with its text selected for
        // retyping, and nothing is written.
        if (!fuoriIntervallo(box, max)) continue;
        messageService().msgBox(QString::fromUtf8(testo), MsgBox::Information, QStringLiteral("Attenzione!"));
        box->setFocus();
        box->selectAll();
        return;
    }
    try {
        // Both numbers are converted before any field is set, so a TypeMismatch leaves the row's
        // fields untouched.
        const QVariant ora = shortValue(txtOra_);
        const QVariant minuto = shortValue(txtMinuti_);
        rs.setField(QStringLiteral("Descrizione"), txtDescrizione_->text());
        rs.setField(QStringLiteral("ID_Azione"), chosenKey(cmbAzione_));
        rs.setField(QStringLiteral("ID_Pagina"), chosenKey(cmbReport_));
        rs.setField(QStringLiteral("ID_Frequenza"), chosenKey(cmbFrequenza_));
        rs.setField(QStringLiteral("Ora"), ora);
        rs.setField(QStringLiteral("Minuto"), minuto);
        rs.Update();
    } catch (const AppError& e) {
        // A refused row keeps the dialog open so the user can fill the fields; any other error is
        // rethrown to the handler wrapper.
        if (e.Number() == DbError::RowRefused) {
            messageService().msgBox(QStringLiteral("Inserire tutti i campi del form!"), MsgBox::Information,
                                    QStringLiteral("Attenzione!"));
            return;
        }
        throw;
    }
    // Read after Update, so a new row yields the ID it was stored with.
    ID_ = rs.Field(QStringLiteral("ID_Schedule")).toInt();
    annullato_ = false;
    // done ends the exec() in EditSchedule, which then returns true because annullato_ is now
    // false.
    done(QDialog::Accepted);
}

void frmEditSchedule::cmdChiudi_Click() {
    try {
        Recordset& rs = DE().rsSchedule();
        // Discards a pending new row or edit so the shared recordset is not left mid-change.
        // Errors are ignored so the dialog still closes.
        if (rs.isOpen() && rs.EditMode() != EditMode::None) rs.CancelUpdate();
    } catch (...) {
    }
    annullato_ = true;
    done(QDialog::Rejected);
}

void frmEditSchedule::closeEvent(QCloseEvent* event) {
    // The close request itself is always ignored. When the dialog is visible, cmdChiudi_Click
    // cancels the row and ends the dialog with done instead.
    event->ignore();
    if (isVisible()) eseguiGestore(QStringLiteral("Form_QueryUnload"), [this] { cmdChiudi_Click(); });
}

void frmEditSchedule::keyPressEvent(QKeyEvent* event) {
    // Escape cancels like "&Annulla" (the pending row is discarded).
    if (event->key() == Qt::Key_Escape) {
        // Handled here before QDialog sees it, so Escape runs the same cancel as the button rather
        // than QDialog's own reject.
        eseguiGestore(QStringLiteral("cmdChiudi_Click"), [this] { cmdChiudi_Click(); });
        return;
    }
    QDialog::keyPressEvent(event);
}
