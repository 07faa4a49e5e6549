#pragma once
// The schedule list: the view of the main tree's node "Schedule". One row per schedule (key
// "Sche" & ID_Schedule) with its description, action, report page, frequency and time; add and
// change through frmEditSchedule, delete without a question. The buttons are hidden when the
// window loads while configuration editing is locked.
#include "ViewWindow.h"

class KeyedList;
class LayoutArea;

class frmSchedule : public ViewWindow {
    Q_OBJECT
public:
    explicit frmSchedule(QWidget* parent = nullptr);
    ~frmSchedule() override;

    // Handlers.
    void cmdAggiungi_Click();
    void cmdElimina_Click();
    void cmdChiudi_Click();
    void lv_DblClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void Form_Unload();
    void Form_Resize();
    void CaricaLista();

    LayoutArea* area_;
    KeyedList* lv_;
    QWidget* pic_;
    bool loaded_ = false;
};
