#pragma once
// The unit lists, title "  Unità di Misura": units of values (lv, table UdM) on the left and units of
// totals (lvTot, table UdMTot) on the right, each with its own add and delete buttons and rename
// by double click. The view of the main tree's node "UdM"; no unit has a node in the tree.
#include "ViewWindow.h"

class KeyedList;
class LayoutArea;
class QPushButton;

class frmUdM : public ViewWindow {
    Q_OBJECT
public:
    explicit frmUdM(QWidget* parent = nullptr);
    ~frmUdM() override;

    // Handlers.
    void cmdAggiungi_Click();
    void cmdAggiungiTot_Click();
    void cmdElimina_Click();
    void cmdEliminaTot_Click();
    void cmdChiudi_Click();
    void lv_DblClick();
    void lvTot_DblClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void Form_Unload();
    void Form_Resize();
    void CaricaListe();

    LayoutArea* area_;
    KeyedList* lv_;
    KeyedList* lvTot_;
    QWidget* pic_;
    QPushButton* cmdAggiungi_;
    QPushButton* cmdElimina_;
    QPushButton* cmdAggiungiTot_;
    QPushButton* cmdEliminaTot_;
    QPushButton* cmdChiudi_;
    bool loaded_ = false;
};
