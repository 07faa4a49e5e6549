#pragma once
// Sets a new program password, typed twice; only its salted hash is stored.
#include <QDialog>

class QLineEdit;
class QPushButton;
class PasswordTable;

class frmImpostaLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmImpostaLogin(PasswordTable* table, QWidget* parent = nullptr);

    void cmdOK_Click();
    void cmdCancel_Click();

private:
    PasswordTable* table_;
    QLineEdit* txtPassword;
    QLineEdit* txtVerifica;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
};
