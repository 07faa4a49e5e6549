#pragma once
// View window "Pagine"; its content comes with its own work.
#include "ViewWindow.h"

class frmPagVis : public ViewWindow {
    Q_OBJECT
public:
    explicit frmPagVis(QWidget* parent = nullptr) : ViewWindow(QStringLiteral("frmPagVis"), QStringLiteral("Pagine"), parent) {}
};
