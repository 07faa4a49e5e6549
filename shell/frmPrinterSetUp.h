#pragma once
// The printer choice asked before a chart is printed: the printers CUPS knows with their driver
// (make and model) and port. Without any printer the list offers printing to a PDF file instead.
// The choice made with "&Stampa" becomes the program's current printer (ShellState).
#include <QDialog>
#include <QList>
#include <QString>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

struct StampanteInstallata {
    QString nome;    // device name
    QString driver;  // make and model
    QString porta;   // empty where the print system does not tell it
};

// The printers of the system, as Qt finds them.
QList<StampanteInstallata> stampantiInstallate();
// Text of the list entry that prints to a PDF file.
QString voceFilePdf();

class frmPrinterSetUp : public QDialog {
    Q_OBJECT
public:
    explicit frmPrinterSetUp(QWidget* parent = nullptr,
                             const QList<StampanteInstallata>& stampanti = stampantiInstallate());

    // Shows the dialog modally; true when the user chose "&Stampa".
    bool Stampa();

    // Asks the name of the PDF file to print to; empty means cancelled. Default: a save dialog.
    using SceltaFilePdf = std::function<QString(QWidget* parent)>;
    void setSceltaFilePdf(SceltaFilePdf f) { sceltaFilePdf_ = std::move(f); }

    void cboPrinter_Click();
    void cmdPrint_Click();
    void cmdQuit_Click();

private:
    QList<StampanteInstallata> stampanti_;
    QComboBox* cboPrinter_;
    QLineEdit* txtDriver_;
    QLineEdit* txtPort_;
    bool m_Stampa = false;
    QString m_StampanteCorrente;
    SceltaFilePdf sceltaFilePdf_;
};
