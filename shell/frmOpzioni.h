#pragma once
// "Parametri Generali": the totalisation period and the names of the compensation functions.
#include <QDialog>
#include <QStringList>
#include <functional>

class QComboBox;
class QPushButton;

// Rows of table Compensazione as the renaming needs them; the open configuration provides it.
class TabellaCompensazione {
public:
    virtual ~TabellaCompensazione() = default;
    virtual void apri() = 0;
    virtual void chiudi() = 0;
    // Moves to the row whose ID_Compensazione is id; false when there is none.
    virtual bool trova(int id) = 0;
    // Adds a row with that ID_Compensazione and makes it current.
    virtual void aggiungi(int id) = 0;
    // Sets NomeFunzione of the current row and saves the row. Throws AppError when refused.
    virtual void salvaNome(const QString& nome) = 0;
};

class frmOpzioni : public QDialog {
    Q_OBJECT
public:
    struct Servizi {
        std::function<QList<int>()> periodi;            // Valore of PeriodoTotalizzazione
        std::function<int()> intervallo;                // PeriodoTot.Intervallo of oPeriodoTot
        std::function<void(int)> cambiaPeriodo;         // restarts recorder and tags on a new period
        std::function<QStringList()> nomiFunzioni;      // NomiFunzioni of the compensation component
        TabellaCompensazione* compensazione = nullptr;
    };

    explicit frmOpzioni(Servizi servizi, QWidget* parent = nullptr);

    void cmdOK_Click();
    void cmdAggiornaNomi_Click();

private:
    Servizi servizi_;
    QComboBox* cmbTTot;
    QPushButton* cmdOK;
    QPushButton* cmdAggiornaNomi;
};
