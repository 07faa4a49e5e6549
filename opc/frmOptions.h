#pragma once
// The OPC options: automatic save of the connection file and the parameters that new groups get.
// "&OK" stores them in the OPC client's state (the configurator writes them to section "OPC" when
// it unloads) and closes; closing otherwise keeps the old values.
#include <QDialog>

class QCheckBox;
class QLineEdit;

class frmOptions : public QDialog {
    Q_OBJECT
public:
    explicit frmOptions(QWidget* parent = nullptr);

    void Form_Load();
    // False (and a message, the dialog stays open) when a box holds no valid value.
    bool cmdOK_Click();

    QCheckBox* chkSalvataggioAutomatico;
    QLineEdit* txtDefaultGroupUpdateRate;
    QLineEdit* txtDefaultGroupTimeBias;
    QLineEdit* txtDefaultGroupDeadband;

    // The accepted ranges, the same ones the configurator accepts from its settings.
    static constexpr qint64 MaxUpdateRate = 3'600'000;  // ms
    static constexpr qint64 MaxTimeBias = 1440;         // minutes, either sign
};
