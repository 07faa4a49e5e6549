#pragma once
// View window "Totali"; its content comes with its own work.
#include "ViewWindow.h"
#include <QDateTime>

class frmTotali : public ViewWindow {
    Q_OBJECT
public:
    explicit frmTotali(QWidget* parent = nullptr) : ViewWindow(QStringLiteral("frmTotali"), QStringLiteral("Totali"), parent) {}
    // Shows the report table filled for the moment Adesso.
    Q_INVOKABLE void AggiornaForm(const QDateTime& Adesso) { Adesso_ = Adesso; }
    QDateTime Adesso() const { return Adesso_; }

private:
    QDateTime Adesso_;
};
