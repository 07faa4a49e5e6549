#pragma once
// The about window.
#include <QDialog>

class QLabel;

class frmSplash : public QDialog {
    Q_OBJECT
public:
    explicit frmSplash(QWidget* parent = nullptr);

    // "Versione <major>.<minor> Build <revision>".
    static QString testoVersione(int major, int minor, int revision);
};
