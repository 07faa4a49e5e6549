#pragma once
// Properties of an item node: its item ID and, while it is connected or running, the canonical
// data type and the access rights that the server reports.
#include <QDialog>

class QLabel;
class QLineEdit;
class QTreeWidgetItem;
class KtvConnessioni;

class frmItem : public QDialog {
    Q_OBJECT
public:
    explicit frmItem(QWidget* parent = nullptr);

    QTreeWidgetItem* Nodo = nullptr;
    KtvConnessioni* Parent = nullptr;

    void Form_Load();

    // "I2", "R8 ARRAY", ... ; "Tipo N. " and the code for any other.
    static QString NomeTipo(qint32 CanonicalDataType);
    // "READ", "WRITE", "READ and WRITE"; "Tipo N. " and the value for any other.
    static QString NomeDirittiAccesso(qint32 AccessRights);

    QLineEdit* txtNomeItem;
    QLabel* lblTipoNativo;
    QLabel* lblAccessRight;
};
