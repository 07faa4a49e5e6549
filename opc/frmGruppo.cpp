/*
 * Shows and edits the properties of one group node of the connection tree. A node is resolved to
 * its KOPCGroup through the server collection: the parent node's key picks the server, then the
 * node's own key picks the group. Nodo and Parent must be set before Form_Load. Form_Load fills
 * the boxes from the live OPCGroup, or from the stored KOPCGroup values when the node is stopped
 * or has no live group. cmdApplica_Click sends only the update rate to the live group and keeps
 * whatever rate the server grants.
 */
#include "frmGruppo.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include "AppError.h"
#include "KOPCGroup.h"
#include "KOPCGroups.h"
#include "KOPCServer.h"
#include "KtvConnessioni.h"
#include "MessageService.h"
#include "OPCGroup.h"
#include "OpcClientState.h"
#include "OpcDialogParts.h"

using namespace OpcDialogParts;

namespace {
// Returns null for a missing node, a top-level node with no parent server, an unknown server key
// or an unknown group key.
std::shared_ptr<KOPCGroup> groupOf(QTreeWidgetItem* node) {
    if (!node || !node->parent()) return nullptr;
    const auto server = oServerOPC().Item(KtvConnessioni::Key(node->parent()));
    return server ? server->KGroups()->Item(KtvConnessioni::Key(node)) : nullptr;
}
}  // namespace

frmGruppo::frmGruppo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmGruppo"));
    setWindowTitle(QStringLiteral("  Proprietà del Gruppo"));
    auto* frame = new QGroupBox(QStringLiteral(" Proprietà"), this);
    auto* form = new QFormLayout(frame);
    txtNomeGruppo = textBox(frame, "txtNomeGruppo");
    txtUpdateRate = textBox(frame, "txtUpdateRate");
    txtTimeBias = textBox(frame, "txtTimeBias");
    txtDeadBand = textBox(frame, "txtDeadBand");
    form->addRow(QStringLiteral("Nome Gruppo"), txtNomeGruppo);
    form->addRow(QStringLiteral("Update Rate"), txtUpdateRate);
    form->addRow(QStringLiteral("Time Bias"), txtTimeBias);
    form->addRow(QStringLiteral("Dead Band"), txtDeadBand);
    auto* applica = button(this, "cmdApplica", QStringLiteral("&Applica"));
    auto* chiudi = button(this, "cmdChiudi", QStringLiteral("&Chiudi"));
    connect(applica, &QPushButton::clicked, this, &frmGruppo::cmdApplica_Click);
    connect(chiudi, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(applica);
    buttons->addWidget(chiudi);
    auto* box = new QVBoxLayout(this);
    box->addWidget(frame);
    box->addLayout(buttons);
}

void frmGruppo::Form_Load() {
    // Without a node or its tree there is nothing to look up, so every box stays empty.
    if (!Nodo || !Parent) return;
    txtNomeGruppo->setText(Nodo->text(0));
    try {
        const std::shared_ptr<KOPCGroup> K = groupOf(Nodo);
        if (!K) return;
        // When the node is stopped or not yet connected, the stored values are shown. The boxes
        // are disabled and given the button background so they read as fixed.
        if (Parent->Fermo(Nodo) || !K->G()) {
            txtUpdateRate->setText(QString::number(K->UpdateRate));
            txtTimeBias->setText(QString::number(K->TimeBias));
            txtDeadBand->setText(numberText(K->DeadBand));
            for (QLineEdit* t : {txtUpdateRate, txtTimeBias, txtDeadBand}) {
                t->setEnabled(false);
                QPalette pal = t->palette();
                pal.setColor(QPalette::Base, pal.color(QPalette::Button));
                t->setPalette(pal);
            }
            return;
        }
        const std::shared_ptr<OPCGroup> G = K->G();
        txtUpdateRate->setText(QString::number(G->UpdateRate()));
        txtTimeBias->setText(QString::number(G->TimeBias()));
        txtDeadBand->setText(numberText(G->DeadBand()));
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("frmGruppo - Form_Load"), e);
    }
}

void frmGruppo::cmdApplica_Click() {
    // Nothing is applied to a stopped group or to one without a live OPCGroup, because only the
    // live group takes a new rate.
    if (!Nodo || !Parent || Parent->Fermo(Nodo)) return;
    try {
        const std::shared_ptr<KOPCGroup> K = groupOf(Nodo);
        if (!K || !K->G()) return;
        qint64 rate = 0;
        // Only whole numbers from 0 to 2147483647 pass; anything else shows a warning and leaves
        // the group untouched.
        if (!wholeNumber(txtUpdateRate->text(), 0, 2147483647, &rate)) {
            messageService().msgBox(QStringLiteral("Update Rate non valido: immettere un numero intero di millisecondi."),
                                    MsgBox::Exclamation, QStringLiteral("Attenzione!"));
            return;
        }
        const std::shared_ptr<OPCGroup> G = K->G();
        G->setUpdateRate(qint32(rate));
        // The rate is read back from the group after setting it: if 250 is asked and the server
        // grants 500, then 500 ends up in the box and in K->UpdateRate.
        const qint32 granted = G->UpdateRate();
        txtUpdateRate->setText(QString::number(granted));
        K->UpdateRate = granted;
        // Flags the connection set as modified in the shared client state.
        opcClientState().ConnessioniModificate = true;
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("frmGruppo - cmdApplica_Click"), e);
    }
}
