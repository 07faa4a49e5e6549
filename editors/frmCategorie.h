#pragma once
// View window "Categorie"; its content comes with its own work.
#include "ViewWindow.h"

class frmCategorie : public ViewWindow {
    Q_OBJECT
public:
    explicit frmCategorie(QWidget* parent = nullptr) : ViewWindow(QStringLiteral("frmCategorie"), QStringLiteral("Categorie"), parent) {}
};
