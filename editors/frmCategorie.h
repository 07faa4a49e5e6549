#pragma once
// The category list, title "  Categorie": the view of the main tree's node "Categorie" (and the
// window of the menu entry Configurazione > Categorie). Add, rename and delete keep the main
// tree's category nodes in step; the button bar is hidden when the window loads while
// configuration editing is locked.
#include "ViewWindow.h"

class KeyedList;
class LayoutArea;
class QPushButton;

class frmCategorie : public ViewWindow {
    Q_OBJECT
public:
    explicit frmCategorie(QWidget* parent = nullptr);
    ~frmCategorie() override;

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
