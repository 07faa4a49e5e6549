/*
 * Shows a borderless splash window holding Logo.jpg from the program folder, sized to the picture,
 * and closes it after a set time. prepara loads the picture, sizes the window and starts the
 * timer. VisualizzaSplash adds the modal show, which Timer_Timer ends on the first tick.
 */
#include "frmSplashCliente.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>

#include "ShellState.h"
#include "objTimer.h"

frmSplashCliente::frmSplashCliente(QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmSplashCliente"));
    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setScaledContents(true);
    Timer = new objTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    connect(Timer, &objTimer::Timer, this, &frmSplashCliente::Timer_Timer);
}

bool frmSplashCliente::prepara(int& Millisecondi) {
    const QString logo = QDir(shellState().programFolder).filePath(QStringLiteral("Logo.jpg"));
    // With no Logo.jpg file nothing is set up, the timer stays off and VisualizzaSplash returns at
    // once.
    if (!QFileInfo(logo).isFile()) return false;
    QPixmap picture(logo);
    if (picture.isNull()) return false;  // not a picture: start-up goes on as without a logo
    // The raise is written back through the reference, so a caller that passed 200 finds 500 in
    // its variable afterwards.
    if (Millisecondi < 500) Millisecondi = 500;
    imgLogo->setPixmap(picture);
    resize(picture.size());
    // The label is stretched over the whole window once the window has taken the picture's size.
    imgLogo->setGeometry(0, 0, width(), height());
    Timer->setInterval(Millisecondi);
    Timer->setEnabled(true);
    return true;
}

void frmSplashCliente::VisualizzaSplash(int& Millisecondi) {
    if (!prepara(Millisecondi)) return;
    exec();
}

void frmSplashCliente::Timer_Timer() {
    // The timer is turned off before done(0) so it cannot fire again. done(0) then ends the exec()
    // started by VisualizzaSplash.
    Timer->setEnabled(false);
    done(0);
}
