#pragma once
// The page view: one row per tag of a display page with its current value (refreshed every second,
// coloured by the tag's state) and the month's totals and times from RisultatiPagina.
#include <QColor>

#include "VistaTotali.h"

class objTimer;
class Tag;

class frmTotali : public VistaTotali {
    Q_OBJECT
public:
    explicit frmTotali(QWidget* parent = nullptr);

    // Shows the report table filled for the moment Adesso, for the page selected in the main tree.
    Q_INVOKABLE void AggiornaForm(const QDateTime& Adesso);
    // Fills the page's report table again for Adesso and shows it.
    void AggiornaReport(const QDateTime& Adesso);
    // One refresh of the current values (what the timer runs).
    void AggiornaValori(const QDateTime& Adesso);
    // Every second: the current values, or, once a new day has begun, the whole view filled again.
    void Timer_Timer();

    QString Chiave() const { return m_Chiave; }
    objTimer* timer() const { return Timer; }

    // The background of a tag's current value.
    static QColor coloreStato(const Tag& tag);

    static constexpr int ColonnaValore = 4;

private:
    void FormattaGriglia();
    // The page's report table filled again for Adesso and shown, the grid's layout kept.
    void riempiDiNuovo(const QDateTime& Adesso);

    QString m_Chiave;
    objTimer* Timer;
};
