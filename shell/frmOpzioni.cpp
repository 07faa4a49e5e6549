/*
 * Builds the modal "Parametri Generali" dialog and handles its two buttons, reaching the rest of
 * the program only through the callbacks and table in servizi_. The constructor fills the combo
 * with the allowed periods and selects the current one. OK may change and store the period, then
 * always closes the dialog. The rename button rewrites NomeFunzione of rows 0..n-1 in two passes.
 */
#include "frmOpzioni.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "AppError.h"
#include "MessageService.h"
#include "SettingsValue.h"
#include "ShellState.h"

frmOpzioni::frmOpzioni(Servizi servizi, QWidget* parent) : QDialog(parent), servizi_(std::move(servizi)) {
    setObjectName(QStringLiteral("frmOpzioni"));
    setWindowTitle(QStringLiteral("  Parametri Generali"));
    setModal(true);

    auto* label = new QLabel(QStringLiteral("Periodo Registrazione:"), this);
    cmbTTot = new QComboBox(this);
    cmbTTot->setObjectName(QStringLiteral("cmbTTot"));
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdAggiornaNomi = new QPushButton(QStringLiteral("Aggiorna Nomi Funzioni di Compensazione"), this);
    cmdAggiornaNomi->setObjectName(QStringLiteral("cmdAggiornaNomi"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(cmbTTot, 0, 1);
    grid->addWidget(cmdOK, 0, 2);
    grid->addWidget(cmdAggiornaNomi, 1, 0, 1, 3);

    // Load: the entries of PeriodoTotalizzazione, the current period shown.
    if (servizi_.periodi)
        for (int v : servizi_.periodi()) cmbTTot->addItem(QString::number(v));
    // Without an intervallo callback the shown value is 0. For example, with periods 5, 15 and 60
    // and a current value of 30, "30" is not found, so it is appended at index 3 and selected.
    const QString current = QString::number(servizi_.intervallo ? servizi_.intervallo() : 0);
    int index = cmbTTot->findText(current);
    if (index < 0) {
        cmbTTot->addItem(current);
        index = cmbTTot->count() - 1;
    }
    cmbTTot->setCurrentIndex(index);

    connect(cmdOK, &QPushButton::clicked, this, &frmOpzioni::cmdOK_Click);
    connect(cmdAggiornaNomi, &QPushButton::clicked, this, &frmOpzioni::cmdAggiornaNomi_Click);
}

void frmOpzioni::cmdOK_Click() {
    qint64 nuovo = 0;
    const bool numero = parseWholeNumber(cmbTTot->currentText(), nuovo);
    const int attuale = servizi_.intervallo ? servizi_.intervallo() : 0;
    // Text that does not parse, zero, a negative number or the unchanged value skips the update,
    // and the dialog still closes below.
    if (numero && nuovo > 0 && nuovo != attuale) {
        try {
            // The period is changed before it is written, so a failed write leaves the new period
            // in effect with only a warning box.
            if (servizi_.cambiaPeriodo) servizi_.cambiaPeriodo(int(nuovo));
            Ini ini;
            ini.setFile(shellState().FileConfigurazione);
            ini.setSezione(QStringLiteral("Opzioni"));
            if (!ini.ScriviChiave(QStringLiteral("PeriodoTot"), QString::number(nuovo)))
                messageService().msgBox(QStringLiteral("Impossibile salvare il periodo nel file %1.")
                                            .arg(shellState().FileConfigurazione),
                                        MsgBox::Exclamation, QString());
        } catch (const AppError& e) {
            // An AppError thrown in the try block is reported here, and the dialog still closes.
            showStandardError(QStringLiteral("cmdOK_Click"), e);
        }
    }
    accept();
}

void frmOpzioni::cmdAggiornaNomi_Click() {
    TabellaCompensazione* t = servizi_.compensazione;
    // Without a table or a names source the button does nothing.
    if (!t || !servizi_.nomiFunzioni) return;
    const QStringList nomi = servizi_.nomiFunzioni();
    try {
        t->apri();
        // Pass 1 gives every row 0..n-1 a name no other row holds, so pass 2 can rename freely
        // under the unique index on NomeFunzione.
        for (int i = 0; i < nomi.size(); ++i) {
            // Rows missing from 0..n-1 are created with that ID before they are named.
            if (!t->trova(i)) t->aggiungi(i);
            t->salvaNome(QStringLiteral("Temp____%1").arg(i));
        }
        // For example, if row 1 is already named "A" and row 0 must become "A", pass 1 has already
        // renamed row 1 to "Temp____1", so this save cannot clash.
        for (int i = 0; i < nomi.size(); ++i) {
            if (!t->trova(i)) t->aggiungi(i);
            t->salvaNome(nomi[i]);
        }
        t->chiudi();
    } catch (const AppError& e) {
        // The table is closed on failure too. Renames saved before the failure are not undone
        // here.
        t->chiudi();
        showStandardError(QStringLiteral("cmdAggiornaNomi_Click"), e);
    }
}
