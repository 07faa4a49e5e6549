/*
 * Lays out the properties of one server node as read-only labels in two groups, one for the name
 * and one for the properties. Form_Load fills only the name group from the node, so Nodo must be
 * set before it runs. The labels of the property group are left empty by this code.
 */
#include "frmServer.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include "KtvConnessioni.h"
#include "OpcDialogParts.h"

using namespace OpcDialogParts;

frmServer::frmServer(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmServer"));
    setWindowTitle(QStringLiteral("  Proprietà del Server "));
    auto* nome = new QGroupBox(QStringLiteral(" Nome "), this);
    auto* f1 = new QFormLayout(nome);
    lblServer = valueLabel(nome, "lblServer");
    lblComputer = valueLabel(nome, "lblComputer");
    f1->addRow(QStringLiteral("Nome Server OPC"), lblServer);
    f1->addRow(QStringLiteral("Nome Computer"), lblComputer);

    auto* prop = new QGroupBox(QStringLiteral(" Proprietà "), this);
    auto* f2 = new QFormLayout(prop);
    lblStartTime = valueLabel(prop, "lblStartTime");
    lblCurrentTime = valueLabel(prop, "lblCurrentTime");
    lblLastUpdateTime = valueLabel(prop, "lblLastUpdateTime");
    lblVersione = valueLabel(prop, "lblVersione");
    lblVendorInfo = valueLabel(prop, "lblVendorInfo");
    lblStatoServer = valueLabel(prop, "lblStatoServer");
    lblBandWidth = valueLabel(prop, "lblBandWidth");
    f2->addRow(QStringLiteral("Start Time"), lblStartTime);
    f2->addRow(QStringLiteral("Current Time"), lblCurrentTime);
    f2->addRow(QStringLiteral("Last Update Time"), lblLastUpdateTime);
    f2->addRow(QStringLiteral("Versione"), lblVersione);
    f2->addRow(QStringLiteral("Vendor Info"), lblVendorInfo);
    f2->addRow(QStringLiteral("Stato Server"), lblStatoServer);
    f2->addRow(QStringLiteral("Band Width"), lblBandWidth);

    auto* chiudi = button(this, "cmdChiudi", QStringLiteral("&Chiudi"));
    connect(chiudi, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(chiudi);
    auto* box = new QVBoxLayout(this);
    box->addWidget(nome);
    box->addWidget(prop);
    box->addLayout(buttons);
}

void frmServer::Form_Load() {
    // Without a node, both name labels stay empty.
    if (!Nodo) return;
    lblServer->setText(Nodo->text(0));
    // The computer name is read from the node's TagRole data, not from its text.
    const QString computer = Nodo->data(0, KtvConnessioni::TagRole).toString();
    lblComputer->setText(computer.isEmpty() ? QStringLiteral("PC Locale") : computer);
}
