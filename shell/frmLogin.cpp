/*
 * A modal login dialog checks the typed password and records in ok_ whether the user got in. An
 * entry is right if the database password kept in the program settings file accepts it, or if it
 * matches the hash read from the PasswordTable. A right entry sets ok_ and accepts. A wrong one
 * shows a message, clears the field and keeps the dialog open. Cancel, Escape and the close button
 * all pass through cmdCancel_Click, which clears ok_.
 */
#include "frmLogin.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "AppError.h"
#include "DatabasePassword.h"
#include "MessageService.h"
#include "PasswordHash.h"
#include "PasswordTable.h"

frmLogin::frmLogin(PasswordTable* table, QString programSettingsFile, QWidget* parent)
    : QDialog(parent), table_(table), programSettingsFile_(std::move(programSettingsFile)) {
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("  Login"));
    setModal(true);

    auto* label = new QLabel(QStringLiteral("&Password:"), this);
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    label->setBuddy(txtPassword);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(txtPassword, 0, 1, 1, 2);
    grid->addWidget(cmdOK, 1, 1);
    grid->addWidget(cmdCancel, 1, 2);
    setFixedWidth(320);

    connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
}

void frmLogin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The field is emptied on every showing, so a dialog shown again never offers the previous
    // entry.
    txtPassword->clear();
    txtPassword->setFocus();
}

bool frmLogin::rightPassword(const QString& entry) {
    // The database password is tried first. It works even with a null table or a table that cannot
    // be read.
    if (DatabasePassword::accepts(programSettingsFile_, entry)) return true;
    if (!table_) return false;
    try {
        const std::optional<QString> stored = table_->read();
        // A table without a stored hash (an empty optional) lets in only the database password.
        return stored && PasswordHash::matches(entry, *stored);
    } catch (const AppError& e) {
        // The report is made under the name of cmdOK_Click, the only caller. The entry then counts
        // as wrong, so the dialog stays open.
        showStandardError(QStringLiteral("cmdOK_Click"), e);
        return false;
    }
}

void frmLogin::cmdOK_Click() {
    if (rightPassword(txtPassword->text())) {
        ok_ = true;
        accept();
        return;
    }
    // The dialog stays: the caller regains control only with a right password or Cancel.
    messageService().msgBox(QStringLiteral("Password non valida, riprovare!"), MsgBox::Exclamation,
                            QStringLiteral("Login"));
    txtPassword->clear();
    txtPassword->setFocus();
}

void frmLogin::cmdCancel_Click() {
    ok_ = false;
    QDialog::reject();
}

// Routing reject through cmdCancel_Click makes Escape and the close button clear ok_ exactly as
// the Cancel button does.
void frmLogin::reject() { cmdCancel_Click(); }
