#pragma once
// View window "Schedule"; its content comes with its own work.
#include "ViewWindow.h"

class frmSchedule : public ViewWindow {
    Q_OBJECT
public:
    explicit frmSchedule(QWidget* parent = nullptr) : ViewWindow(QStringLiteral("frmSchedule"), QStringLiteral("Schedule"), parent) {}
};
