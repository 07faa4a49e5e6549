#pragma once
// View window "Unità di Misura"; its content comes with its own work.
#include "ViewWindow.h"

class frmUdM : public ViewWindow {
    Q_OBJECT
public:
    explicit frmUdM(QWidget* parent = nullptr) : ViewWindow(QStringLiteral("frmUdM"), QStringLiteral("Unità di Misura"), parent) {}
};
