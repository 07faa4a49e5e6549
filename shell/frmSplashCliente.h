#pragma once
// The customer splash: Logo.jpg from the program folder, shown for a given time at start-up.
#include <QDialog>

class QLabel;
class objTimer;

class frmSplashCliente : public QDialog {
    Q_OBJECT
public:
    explicit frmSplashCliente(QWidget* parent = nullptr);

    // Shows the logo modally for Millisecondi (at least 500, also raised in the caller's variable);
    // returns when the splash has closed, or at once when there is no logo.
    void VisualizzaSplash(int& Millisecondi);

    // The set-up of VisualizzaSplash without the modal show: false when there is no logo.
    bool prepara(int& Millisecondi);

private:
    void Timer_Timer();

    QLabel* imgLogo;
    objTimer* Timer;
};
