#pragma once
// The monthly view: one row per tag of a display page with the totals of the two previous months,
// of the month so far and of the previous day, from RisultatiMensili, as of the moment it was
// filled; when a day ends the view fills itself again.
#include "VistaTotali.h"

class objTimer;

class frmTotaliMensili : public VistaTotali {
    Q_OBJECT
public:
    explicit frmTotaliMensili(QWidget* parent = nullptr);

    // Shows the report table filled for the moment Adesso, for the monthly page selected in the
    // main tree.
    Q_INVOKABLE void AggiornaForm(const QDateTime& Adesso);
    // Every second: once a new day (or month) has begun, the view filled again for now.
    void Timer_Timer();

private:
    QString m_Chiave;
    objTimer* Timer;
};
