#pragma once
// The live sheet of one tag: its stored properties and parameters, its live values and flags
// refreshed every second, the results of its last period; enabling and disabling its sampling and
// opening the tag editor.
#include <QPointer>
#include <array>

#include "Tag.h"
#include "ViewWindow.h"

class QGroupBox;
class QLabel;
class QPushButton;
class objTimer;

class frmVisualizzaTag : public ViewWindow {
    Q_OBJECT
public:
    explicit frmVisualizzaTag(QWidget* parent = nullptr);
    ~frmVisualizzaTag() override;

    // Shows the given tag (called once by the main tree after creating the view).
    Q_INVOKABLE void AggiornaForm(Tag* tag);
    Tag* tag() const { return tag_; }

    // Handlers.
    void tmrAggiorna_Timer();
    void cmdEnable_Click();
    void cmdApplica_Click();

private:
    void AggiornaPulsanti();
    static void ColoreStato(QLabel* box, bool flag);
    QLabel* valore(const QString& name, int minWidth = 80);
    QLabel* scatola(const QString& name);

    QPointer<Tag> tag_;
    int funzioneK_ = 0;
    int idTag_ = 0;
    bool virtuale_ = false;

    QGroupBox* fraTag_;
    QGroupBox* fraOPC_;
    QGroupBox* fraVirtuale_;
    QGroupBox* fraIstantanei_;
    QGroupBox* fraPeriodo_;
    QLabel *lblNome_, *lblDescrizione_, *lblCategoria_, *lblUdM_, *lblUdMTot_, *lblFattoreUdM_;
    QLabel *lblItemOPC_, *lblMin_, *lblMax_, *lblSMin_, *lblSMax_, *lblSQR_, *lblTCamp_, *lblNomeFunzione_;
    std::array<QLabel*, 3> lblPar_{}, lblTagComp_{}, lblConst_{}, lblConstComp_{};
    std::array<QLabel*, 24> lblVir_{}, lblTagVir_{}, lblParam_{};
    QLabel *lblValoreOPC_, *lblValore_, *lblValore_K_;
    QLabel *shpFL_, *shpFRInf_, *shpFRSup_, *shpFL_K_, *shpFRInf_K_, *shpFRSup_K_;
    QLabel *shpStatoFL_, *shpStatoFRInf_, *shpStatoFRSup_;
    QLabel *lblValoreMedia_, *lblMinPeriodo_, *lblMaxPeriodo_;
    QPushButton* cmdEnable_;
    QPushButton* cmdApplica_;
    objTimer* tmrAggiorna_;
};
