#pragma once
// Properties of a server node: its ProgID and computer; the server's live data, which the
// connection tree's Proprietà fills before showing the dialog.
#include <QDialog>

class QLabel;
class QTreeWidgetItem;
class KtvConnessioni;

class frmServer : public QDialog {
    Q_OBJECT
public:
    explicit frmServer(QWidget* parent = nullptr);

    QTreeWidgetItem* Nodo = nullptr;
    KtvConnessioni* Parent = nullptr;

    // lblServer = the node's text; lblComputer = its computer, "PC Locale" when empty.
    void Form_Load();

    QLabel* lblServer;
    QLabel* lblComputer;
    QLabel* lblStartTime;
    QLabel* lblCurrentTime;
    QLabel* lblLastUpdateTime;
    QLabel* lblVersione;
    QLabel* lblVendorInfo;
    QLabel* lblStatoServer;
    QLabel* lblBandWidth;
};
