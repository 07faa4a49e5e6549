#pragma once
// The tag editor: creates a tag or changes one, keeping its three forms in step: the row of table
// Tag (with a virtual tag's parameter rows), the Tag object in oTags and, for a non-virtual tag,
// its measurement table in Dati.mdb. A save either completes in all three or leaves all three as
// they were: the configuration database's writes share one transaction, which is committed only
// after the measurement table and the object are in place, and the steps already done on the
// other side are undone when a later one fails.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Recordset;
class Tag;

class frmEditTag : public QDialog {
    Q_OBJECT
public:
    static constexpr int RigheVirtuali = 24;

    explicit frmEditTag(QWidget* parent = nullptr);
    ~frmEditTag() override;

    // Shows the editor modally: oTag null edits a new tag of kind Virt, otherwise oTag (whose own
    // kind counts). True when the tag was saved; false when cancelled or its row was not found.
    bool EditTag(Tag* oTag, bool Virt);
    // After a true return, the saved tag (for a new tag, the object just created).
    Tag* t() const { return t_; }

    // The opening steps of EditTag without showing the window; false when the row is missing
    // (or opening failed). EditTag = Carica, then the modal loop.
    bool Carica(Tag* oTag, bool Virt);

    // Button handlers.
    void cmdApplica_Click();
    void cmdChiudi_Click();
    bool annullato() const { return annullato_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    struct RigaDati;
    void build();
    QGroupBox* buildComuni();
    QGroupBox* buildOPC();
    QGroupBox* buildVirtuale();
    void caricaListe();
    void impostaDefault();
    bool caricaTag();
    void cmbCompensazione_Change();
    void scegliCategoria();
    void scegliUdM(bool tot);
    void scegliItemOPC();

    // Refusals of the save: message (i icon, "Attenzione!"), focus on the field; false.
    bool rifiuta(const QString& text, QWidget* focus);
    bool verifica();
    void salva();
    void scriviRiga(Recordset& rs, bool nuovo);
    void scriviParametriVirtuali(qint32 idTag);
    void riapriRsTag();

    QPointer<Tag> t_;
    bool virtuale_ = false;
    bool annullato_ = true;
    QString nomeApertura_;

    QLineEdit* txtNome_;
    QLineEdit* txtDescrizione_;
    QComboBox* cmbID_Categoria_;
    QComboBox* cmbID_UdM_;
    QComboBox* cmbID_UdMTot_;
    QComboBox* cmbFattoreUdM_;
    QCheckBox* chkVirtuale_;
    QLineEdit* txtID_Tag_;
    QGroupBox* fraOPC_;
    QGroupBox* fraVirtuale_;
    QLineEdit* txtItemOPC_;
    QLineEdit* txtMin_;
    QLineEdit* txtMax_;
    QLineEdit* txtSMin_;
    QLineEdit* txtSMax_;
    QCheckBox* chkSQR_;
    QComboBox* cmbTCamp_;
    QComboBox* cmbCompensazione_;
    std::array<QLabel*, 3> lblPar_{};
    std::array<QComboBox*, 3> cmbTagComp_{};
    std::array<QLabel*, 3> lblConst_{};
    std::array<QLineEdit*, 3> txtConst_{};
    std::array<QLabel*, RigheVirtuali> lblVir_{};
    std::array<QComboBox*, RigheVirtuali> cmbTagVir_{};
    std::array<QLineEdit*, RigheVirtuali> txtPar_{};
    QPushButton* cmdApplica_;
    QPushButton* cmdChiudi_;
};
