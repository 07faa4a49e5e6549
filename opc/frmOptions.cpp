/*
 * Edits the OPC client's options: the automatic-save flag, plus the update rate, time bias and
 * deadband that new groups receive. Form_Load copies the values out of the shared client state.
 * The OK button runs cmdOK_Click, which validates every box before writing anything back, so the
 * state changes all at once or not at all. The dialog accepts only when validation passes.
 */
#include "frmOptions.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "MessageService.h"
#include "OpcClientState.h"
#include "OpcDialogParts.h"

using namespace OpcDialogParts;

frmOptions::frmOptions(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("  Opzioni"));
    auto* generali = new QGroupBox(QStringLiteral(" Opzioni Generali "), this);
    auto* g1 = new QGridLayout(generali);
    auto* lblSalva = label(generali, "lblSalvataggioAutomatico", QStringLiteral("Salvataggio Automatico"));
    chkSalvataggioAutomatico = new QCheckBox(generali);
    chkSalvataggioAutomatico->setObjectName(QStringLiteral("chkSalvataggioAutomatico"));
    // Both the label and the check box carry the tooltip, so hovering over either one explains the
    // option.
    for (QWidget* w : {static_cast<QWidget*>(lblSalva), static_cast<QWidget*>(chkSalvataggioAutomatico)})
        w->setToolTip(QStringLiteral("Salva automaticamente il progetto"));
    g1->addWidget(lblSalva, 0, 0);
    g1->addWidget(chkSalvataggioAutomatico, 0, 1, Qt::AlignRight);

    auto* server = new QGroupBox(QStringLiteral(" Opzioni Server "), this);
    auto* g2 = new QGridLayout(server);
    txtDefaultGroupUpdateRate = textBox(server, "txtDefaultGroupUpdateRate");
    txtDefaultGroupUpdateRate->setToolTip(QStringLiteral("Update Rate di un nuovo Gruppo"));
    txtDefaultGroupTimeBias = textBox(server, "txtDefaultGroupTimeBias");
    txtDefaultGroupTimeBias->setToolTip(QStringLiteral("TimeBias di un nuovo Gruppo"));
    txtDefaultGroupDeadband = textBox(server, "txtDefaultGroupDeadband");
    txtDefaultGroupDeadband->setToolTip(QStringLiteral("Deadband di un nuovo Gruppo"));
    int row = 0;
    // Each pair produces one grid row: a label made from the text in column 0, and its box, capped
    // at 100 pixels wide, in column 1.
    for (auto [text, box] : {std::pair{"Default Group Update Rate", txtDefaultGroupUpdateRate},
                             std::pair{"Default Group TimeBias", txtDefaultGroupTimeBias},
                             std::pair{"Default Group Deadband", txtDefaultGroupDeadband}}) {
        g2->addWidget(label(server, nullptr, QString::fromLatin1(text)), row, 0);
        box->setMaximumWidth(100);
        g2->addWidget(box, row++, 1);
    }
    auto* ok = button(this, "cmdOK", QStringLiteral("&OK"));
    ok->setDefault(true);
    // Accepting only on success keeps the dialog open after a failed check, with the bad box
    // focused.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (cmdOK_Click()) accept();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* box = new QVBoxLayout(this);
    box->addWidget(generali);
    box->addWidget(server);
    box->addLayout(buttons);
}

void frmOptions::Form_Load() {
    const OpcClientState& opc = opcClientState();
    chkSalvataggioAutomatico->setChecked(opc.SalvataggioAutomatico);
    txtDefaultGroupUpdateRate->setText(QString::number(opc.oServerOPC.DefaultGroupUpdateRate));
    txtDefaultGroupTimeBias->setText(QString::number(opc.oServerOPC.DefaultGroupTimeBias));
    txtDefaultGroupDeadband->setText(numberText(opc.oServerOPC.DefaultGroupDeadband));
}

bool frmOptions::cmdOK_Click() {
    qint64 rate = 0, bias = 0;
    double band = 0;
    QLineEdit* wrong = nullptr;
    QString text;
    // The boxes are checked in order, and the first failure stops the chain, so a message names
    // only the first wrong box. For example, a time bias of 2000 fails the range -1440 to 1440,
    // and that box gets the focus with its text selected.
    if (!wholeNumber(txtDefaultGroupUpdateRate->text(), 0, MaxUpdateRate, &rate)) {
        wrong = txtDefaultGroupUpdateRate;
        text = QStringLiteral("Default Group Update Rate: immettere un numero intero di millisecondi tra 0 e %1.")
                   .arg(MaxUpdateRate);
    } else if (!wholeNumber(txtDefaultGroupTimeBias->text(), -MaxTimeBias, MaxTimeBias, &bias)) {
        wrong = txtDefaultGroupTimeBias;
        text = QStringLiteral("Default Group TimeBias: immettere un numero intero di minuti tra -%1 e %1.").arg(MaxTimeBias);
    } else if (!decimalNumber(txtDefaultGroupDeadband->text(), 0, 100, &band)) {
        wrong = txtDefaultGroupDeadband;
        text = QStringLiteral("Default Group Deadband: immettere una percentuale tra 0 e 100.");
    }
    if (wrong) {
        messageService().msgBox(text, MsgBox::Exclamation, QStringLiteral("Attenzione!"));
        wrong->setFocus();
        wrong->selectAll();
        return false;
    }
    // This point is reached only when all three values are valid, so a failed check writes
    // nothing.
    OpcClientState& opc = opcClientState();
    opc.SalvataggioAutomatico = chkSalvataggioAutomatico->isChecked();
    // The deadband is narrowed to float and the other two values to qint32; the validated ranges
    // fit within qint32.
    opc.oServerOPC.DefaultGroupDeadband = float(band);
    opc.oServerOPC.DefaultGroupTimeBias = qint32(bias);
    opc.oServerOPC.DefaultGroupUpdateRate = qint32(rate);
    return true;
}
