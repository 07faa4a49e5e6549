#pragma once
// The OPC configurator's about box (the window named frmAbout of the OPC client; the utility
// library has an about box of its own under that class name).
#include <QDialog>

class QLabel;

class frmAboutOPC : public QDialog {
    Q_OBJECT
public:
    explicit frmAboutOPC(QWidget* parent = nullptr);
    void Form_Load();

    QLabel* lblTitle;
    QLabel* lblVersion;
    QLabel* lblDisclaimer;
};
