#pragma once
// The monthly view: one row per tag of a display page with the totals of the two previous months,
// of the month so far and of the previous day, from RisultatiMensili. It does not refresh by itself.
#include "VistaTotali.h"

class frmTotaliMensili : public VistaTotali {
    Q_OBJECT
public:
    explicit frmTotaliMensili(QWidget* parent = nullptr);

    // Shows the report table filled for the moment Adesso.
    Q_INVOKABLE void AggiornaForm(const QDateTime& Adesso);
};
