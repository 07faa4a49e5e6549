#pragma once
// The modal editor of one schedule, caption " Modifica Schedule": description, action, report
// page, frequency, hour and minute of a row of table Schedule (DE's rsSchedule).
#include <QDialog>

class QComboBox;
class QLineEdit;
class QSpinBox;
class Recordset;

class frmEditSchedule : public QDialog {
    Q_OBJECT
public:
    explicit frmEditSchedule(QWidget* parent = nullptr);
    ~frmEditSchedule() override;

    // Edits the schedule with that ID, or a new one for -1; shows the editor modally. True when
    // saved, false when cancelled (or when the schedule could not be read).
    bool EditSchedule(qint32 ID_Schedule);
    // The ID passed to EditSchedule, replaced by the saved row's ID_Schedule after a save.
    qint32 ID() const { return ID_; }

    // Handlers: "&Salva", "&Annulla".
    void cmdApplica_Click();
    void cmdChiudi_Click();

protected:
    // Closing by the frame is refused and cancels instead.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void caricaListe();
    void mostraRiga(Recordset& rs);

    QLineEdit* txtDescrizione_;
    QComboBox* cmbAzione_;
    QComboBox* cmbReport_;
    QComboBox* cmbFrequenza_;
    QLineEdit* txtOra_;
    QSpinBox* udOra_;
    QLineEdit* txtMinuti_;
    QSpinBox* UpDown1_;
    qint32 ID_ = -1;
    qint32 ID_Schedule_ = -1;
    bool annullato_ = true;
    bool aperto_ = false;
};
