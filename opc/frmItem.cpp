/*
 * Shows one item node's ID and, for a running item, the canonical data type and access rights of
 * the matching OPC item in its live group. The item is found by walking up the tree: the parent
 * node's key selects the group and the grandparent's key selects the server. The node's text then
 * names the item within the group's OPCItems. Two static helpers turn the numeric codes into
 * display names.
 */
#include "frmItem.h"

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
#include "OPCItem.h"
#include "OpcClientState.h"
#include "OpcDialogParts.h"

using namespace OpcDialogParts;

frmItem::frmItem(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmItem"));
    setWindowTitle(QStringLiteral("  Proprietà dell'Item"));
    auto* frame = new QGroupBox(QStringLiteral(" Proprietà"), this);
    auto* form = new QFormLayout(frame);
    txtNomeItem = textBox(frame, "txtNomeItem");
    txtNomeItem->setMinimumWidth(220);
    lblTipoNativo = valueLabel(frame, "lblTipoNativo");
    lblAccessRight = valueLabel(frame, "lblAccessRight");
    form->addRow(QStringLiteral("Item ID"), txtNomeItem);
    form->addRow(QStringLiteral("Tipo Nativo"), lblTipoNativo);
    form->addRow(QStringLiteral("Diritti di Accesso"), lblAccessRight);
    auto* applica = button(this, "cmdApplica", QStringLiteral("&Applica"));  // changes nothing
    auto* chiudi = button(this, "cmdChiudi", QStringLiteral("&Chiudi"));
    connect(chiudi, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(applica);
    buttons->addWidget(chiudi);
    auto* box = new QVBoxLayout(this);
    box->addWidget(frame);
    box->addLayout(buttons);
}

QString frmItem::NomeTipo(qint32 code) {
    // The table is indexed by code. The empty entries (0, 20 and 21) and codes past the end have
    // no name of their own.
    static const char* const names[] = {nullptr, "NULL", "I2",   "I4",  "R4",  "R8",      "MONEY", "DATE",
                                        "BSTR",  "OBJECT", "ERROR", "BOOL", "VARIANT", "DATA ACCESS OBJECT",
                                        "DECIMAL", "BYTE", "I1", "UI1", "UI2", "UI4", nullptr, nullptr, "INT", "UINT"};
    constexpr qint32 ArrayFlag = 0x2000;
    // Looks a code up in names, giving null outside the table or at an empty entry.
    const auto base = [&](qint32 c) -> const char* {
        return (c >= 0 && c < qint32(std::size(names))) ? names[c] : nullptr;
    };
    if (const char* n = base(code)) return QString::fromLatin1(n);
    static const qint32 arrays[] = {2, 3, 4, 5, 7, 8, 11, 16, 17, 18, 19, 22, 23};
    // A code above ArrayFlag names an array only when the remainder is one of the listed element
    // codes. For example, 0x2000 + 5 gives "R8 ARRAY", while 0x2000 + 1 and ArrayFlag itself fall
    // through to "Tipo N. ".
    if (code > ArrayFlag)
        for (qint32 e : arrays)
            if (code - ArrayFlag == e) return QString::fromLatin1(base(e)) + QStringLiteral(" ARRAY");
    return QStringLiteral("Tipo N. ") + QString::number(code);
}

QString frmItem::NomeDirittiAccesso(qint32 v) {
    switch (v) {
        case 1: return QStringLiteral("READ");
        case 2: return QStringLiteral("WRITE");
        case 3: return QStringLiteral("READ and WRITE");
        default: return QStringLiteral("Tipo N. ") + QString::number(v);
    }
}

void frmItem::Form_Load() {
    if (!Nodo || !Parent) return;
    txtNomeItem->setText(Nodo->text(0));
    // A stopped node shows only its ID; the type and rights labels stay empty.
    if (Parent->Fermo(Nodo)) return;
    try {
        QTreeWidgetItem* group = Nodo->parent();
        const auto server = oServerOPC().Item(KtvConnessioni::Key(group->parent()));
        if (!server) return;
        const auto K = server->KGroups()->Item(KtvConnessioni::Key(group));
        if (!K || !K->G()) return;
        // The item is looked up by the node's text, which is its item ID.
        const std::shared_ptr<OPCItem> item = K->G()->OPCItems().Item(Nodo->text(0));
        lblTipoNativo->setText(NomeTipo(item->CanonicalDataType()));
        lblAccessRight->setText(NomeDirittiAccesso(item->AccessRights()));
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("frmItem - Form_Load"), e);
    }
}
