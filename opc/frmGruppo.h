#pragma once
// Properties of a group node. A connected or running group shows the live values of its OPC group
// and takes a new update rate ("&Applica"); a stopped group shows the stored ones, read-only.
#include <QDialog>

class QLineEdit;
class QTreeWidgetItem;
class KtvConnessioni;

class frmGruppo : public QDialog {
    Q_OBJECT
public:
    explicit frmGruppo(QWidget* parent = nullptr);

    QTreeWidgetItem* Nodo = nullptr;
    KtvConnessioni* Parent = nullptr;

    void Form_Load();
    // Applies the update rate only; the server may grant another one, which is shown and stored.
    void cmdApplica_Click();

    QLineEdit* txtNomeGruppo;
    QLineEdit* txtUpdateRate;
    QLineEdit* txtTimeBias;
    QLineEdit* txtDeadBand;
};
