#pragma once
// View window "Tag"; its content comes with its own work.
#include "ViewWindow.h"

class frmViewTag : public ViewWindow {
    Q_OBJECT
    Q_PROPERTY(bool Modifica READ Modifica WRITE setModifica)
    Q_PROPERTY(int ID_Categoria READ ID_Categoria WRITE setID_Categoria)
public:
    explicit frmViewTag(QWidget* parent = nullptr) : ViewWindow(QStringLiteral("frmViewTag"), QStringLiteral("Tag"), parent) {}
    bool Modifica() const { return modifica_; }
    void setModifica(bool on) { modifica_ = on; }
    // -1: every category.
    int ID_Categoria() const { return idCategoria_; }
    void setID_Categoria(int id) { idCategoria_ = id; }

private:
    bool modifica_ = false;
    int idCategoria_ = -1;
};
