/*
 * Lists the installed printers through QPrinterInfo and runs the modal "Setup Stampante" dialog,
 * which stores the user's choice in the shared shell state. Stampa() blocks in exec() and reports
 * whether the user confirmed. When no printer is installed, the only entry offered is printing to
 * a PDF file. Choosing that entry asks for a file name through sceltaFilePdf_, and cancelling the
 * file choice keeps the dialog open.
 */
#include "frmPrinterSetUp.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>

#include "ShellState.h"

QList<StampanteInstallata> stampantiInstallate() {
    QList<StampanteInstallata> result;
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters())
        result.append({info.printerName(), info.makeAndModel(), QString()});
    return result;
}

// The combo entry that stands for printing to a file, matched by exact text.
QString voceFilePdf() { return QStringLiteral("File PDF"); }

namespace {
// The save dialog starts from the PDF file chosen last, or else from Grafico.pdf in the
// configuration folder. It returns an empty name when cancelled.
QString filePdfPredefinito(QWidget* parent) {
    const ShellState& s = shellState();
    QString start = s.FileStampaPdf;
    if (start.isEmpty()) start = QDir(s.configurationFolder()).filePath(QStringLiteral("Grafico.pdf"));
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Stampa su file PDF"), start,
                                        QStringLiteral("File PDF (*.pdf)"));
}
}  // namespace

frmPrinterSetUp::frmPrinterSetUp(QWidget* parent, const QList<StampanteInstallata>& stampanti)
    : QDialog(parent), stampanti_(stampanti), sceltaFilePdf_(filePdfPredefinito) {
    setObjectName(QStringLiteral("frmPrinterSetUp"));
    setWindowTitle(QStringLiteral(" Setup Stampante"));
    setModal(true);

    cboPrinter_ = new QComboBox(this);
    cboPrinter_->setObjectName(QStringLiteral("cboPrinter"));
    txtDriver_ = new QLineEdit(this);
    txtDriver_->setObjectName(QStringLiteral("txtDriver"));
    txtDriver_->setReadOnly(true);
    txtPort_ = new QLineEdit(this);
    txtPort_->setObjectName(QStringLiteral("txtPort"));
    txtPort_->setReadOnly(true);
    auto* cmdPrint = new QPushButton(QStringLiteral("&Stampa"), this);
    cmdPrint->setObjectName(QStringLiteral("cmdPrint"));
    cmdPrint->setDefault(true);
    auto* cmdQuit = new QPushButton(QStringLiteral("&Annulla"), this);
    cmdQuit->setObjectName(QStringLiteral("cmdQuit"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Stampante:"), this), 0, 0);
    grid->addWidget(cboPrinter_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Driver:"), this), 1, 0);
    grid->addWidget(txtDriver_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Porta:"), this), 2, 0);
    grid->addWidget(txtPort_, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdPrint);
    buttons->addWidget(cmdQuit);
    grid->addLayout(buttons, 3, 0, 1, 2);
    grid->setColumnMinimumWidth(1, 280);

    // The current printer: the one chosen earlier in this run, else the system's default.
    const ShellState& s = shellState();
    // A PDF file chosen earlier takes precedence over a printer name remembered in the shell
    // state.
    if (!s.FileStampaPdf.isEmpty()) m_StampanteCorrente = voceFilePdf();
    else if (!s.StampanteCorrente.isEmpty()) m_StampanteCorrente = s.StampanteCorrente;
    else if (!stampanti_.isEmpty()) m_StampanteCorrente = QPrinterInfo::defaultPrinterName();
    for (const StampanteInstallata& p : stampanti_) cboPrinter_->addItem(p.nome);
    // Without a printer the chart can still be printed, to a file.
    if (stampanti_.isEmpty()) cboPrinter_->addItem(voceFilePdf());
    int current = cboPrinter_->findText(m_StampanteCorrente, Qt::MatchExactly);
    // Index 0 is forced only when the combo holds just the PDF entry. With printers installed and
    // no match, the index stays -1 and nothing is selected.
    if (current < 0 && stampanti_.isEmpty()) current = 0;
    cboPrinter_->setCurrentIndex(current);
    // Called directly, because the signal is connected only afterwards, so the driver and port
    // fields match the first selection.
    cboPrinter_Click();

    connect(cboPrinter_, &QComboBox::currentIndexChanged, this, [this] { cboPrinter_Click(); });
    connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
    connect(cmdQuit, &QPushButton::clicked, this, [this] { cmdQuit_Click(); });
}

bool frmPrinterSetUp::Stampa() {
    // m_Stampa is set to true only by cmdPrint_Click.
    exec();
    return m_Stampa;
}

void frmPrinterSetUp::cboPrinter_Click() {
    const QString nome = cboPrinter_->currentText();
    txtDriver_->clear();
    txtPort_->clear();
    // The PDF entry is treated specially only when no printer is installed, since it is added to
    // the combo only in that case.
    if (stampanti_.isEmpty() && nome == voceFilePdf()) {
        txtDriver_->setText(QStringLiteral("PDF"));
        txtPort_->setText(QStringLiteral("FILE:"));
        return;
    }
    // A name that matches no printer leaves both fields empty.
    for (const StampanteInstallata& p : stampanti_) {
        if (p.nome == nome) {
            txtDriver_->setText(p.driver);
            txtPort_->setText(p.porta);
            return;
        }
    }
}

void frmPrinterSetUp::cmdPrint_Click() {
    const QString nome = cboPrinter_->currentText();
    // With nothing selected, the click is ignored and the dialog stays open.
    if (nome.isEmpty()) return;
    ShellState& s = shellState();
    if (stampanti_.isEmpty() && nome == voceFilePdf()) {
        const QString file = sceltaFilePdf_ ? sceltaFilePdf_(this) : QString();
        if (file.isEmpty()) return;  // no file chosen: the dialog stays open
        s.StampanteCorrente = voceFilePdf();
        s.FileStampaPdf = file;
    } else {
        s.StampanteCorrente = nome;
        // Clearing the file means the next opening selects this printer rather than the PDF entry.
        s.FileStampaPdf.clear();
    }
    m_Stampa = true;
    accept();
}

void frmPrinterSetUp::cmdQuit_Click() {
    m_Stampa = false;
    reject();
}
