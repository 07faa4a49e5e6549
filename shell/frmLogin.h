#pragma once
// Asks for the program password. The caller shows it modally, reads OK() and deletes it.
#include <QDialog>

class QLineEdit;
class QPushButton;
class PasswordTable;

class frmLogin : public QDialog {
    Q_OBJECT
public:
    // The table is read on each OK; programSettingsFile holds the configuration database password.
    frmLogin(PasswordTable* table, QString programSettingsFile, QWidget* parent = nullptr);

    // True after a right password, false after Cancel.
    bool OK() const { return ok_; }

    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    bool rightPassword(const QString& entry);

    PasswordTable* table_;
    QString programSettingsFile_;
    bool ok_ = false;
    QLineEdit* txtPassword;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
};
