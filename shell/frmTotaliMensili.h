#pragma once
// View window "Report Mensile"; its content comes with its own work.
#include "ViewWindow.h"
#include <QDateTime>

class frmTotaliMensili : public ViewWindow {
    Q_OBJECT
public:
    explicit frmTotaliMensili(QWidget* parent = nullptr) : ViewWindow(QStringLiteral("frmTotaliMensili"), QStringLiteral("Report Mensile"), parent) {}
    // Shows the report table filled for the moment Adesso.
    Q_INVOKABLE void AggiornaForm(const QDateTime& Adesso) { Adesso_ = Adesso; }
    QDateTime Adesso() const { return Adesso_; }

private:
    QDateTime Adesso_;
};
