/*
 * A modal dialog takes a new password twice and, only when both entries are equal, stores the
 * value PasswordHash::make returns for it through the PasswordTable given at construction. OK
 * compares the entries, writes, and accepts only after the write succeeds. Cancel rejects and
 * leaves the table untouched.
 */
#include "frmImpostaLogin.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "AppError.h"
#include "MessageService.h"
#include "PasswordHash.h"
#include "PasswordTable.h"

// The table pointer is kept without a check. A null table is reported only when OK is pressed, as
// AppError 91, and the dialog stays open.
frmImpostaLogin::frmImpostaLogin(PasswordTable* table, QWidget* parent) : QDialog(parent), table_(table) {
    setObjectName(QStringLiteral("frmImpostaLogin"));
    setWindowTitle(QStringLiteral("  Password Modifica Configurazione"));
    setModal(true);

    auto* lblPassword = new QLabel(QStringLiteral("Password:"), this);
    auto* lblVerifica = new QLabel(QStringLiteral("Verifica:"), this);
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    txtVerifica = new QLineEdit(this);
    txtVerifica->setObjectName(QStringLiteral("txtVerifica"));
    txtVerifica->setEchoMode(QLineEdit::Password);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Annulla"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(lblPassword, 0, 0);
    grid->addWidget(txtPassword, 0, 1, 1, 2);
    grid->addWidget(lblVerifica, 1, 0);
    grid->addWidget(txtVerifica, 1, 1, 1, 2);
    grid->addWidget(cmdOK, 2, 1);
    grid->addWidget(cmdCancel, 2, 2);
    setFixedWidth(360);

    connect(cmdOK, &QPushButton::clicked, this, &frmImpostaLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmImpostaLogin::cmdCancel_Click);
}

void frmImpostaLogin::cmdOK_Click() {
    // This is a plain text comparison, so case and spaces count. Two empty fields are equal, and
    // the empty text is then hashed and written like any other.
    if (txtPassword->text() != txtVerifica->text()) {
        txtPassword->setFocus();
        txtPassword->selectAll();
        messageService().msgBox(QStringLiteral("Valori non validi! Riprovare!"), MsgBox::Exclamation,
                                QStringLiteral("Impostazione Password"));
        // Focus and selection are set again after the box closes, because the modal box takes the
        // focus while it is shown.
        txtPassword->setFocus();
        txtPassword->selectAll();
        return;
    }
    try {
        // Raising the missing table as an AppError sends it through the same report and the same
        // stay-open path as a write that fails.
        if (!table_) throw AppError(91, QStringLiteral("Nessuna configurazione aperta"));
        table_->write(PasswordHash::make(txtPassword->text()));
    } catch (const AppError& e) {
        // Nothing was stored: the dialog stays so the user can cancel or try again.
        showStandardError(QStringLiteral("cmdOK_Click"), e);
        return;
    }
    // The dialog is accepted only after the write returned, so an accepted result means the new
    // hash is in the table.
    accept();
}

// Escape and the window's close button reach QDialog::reject directly, because reject is not
// overridden here, so every way out but OK leaves the table as it was.
void frmImpostaLogin::cmdCancel_Click() { QDialog::reject(); }
