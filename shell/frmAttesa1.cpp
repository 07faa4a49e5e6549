/*
 * A wait window for recomputing one tag. It has no progress bar and no cancel button. Showing it
 * enables the timer, and the first tick runs ricalcola_ once on TagVirtuale with the timer
 * service's local time, then closes with result 0.
 */
#include "frmAttesa1.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "TimerService.h"
#include "modPagine.h"
#include "objTimer.h"

frmAttesa1::frmAttesa1(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      ricalcola_([](Tag& tag, const QDateTime& Adesso) { AggiornaTotalizzazione(tag, Adesso); }) {
    setObjectName(QStringLiteral("frmAttesa1"));
    setModal(true);
    Bordo = new QFrame(this);
    Bordo->setObjectName(QStringLiteral("Bordo"));
    Bordo->setFrameShape(QFrame::Box);
    Bordo->setLineWidth(2);
    Label1 = new QLabel(QStringLiteral("Elaborazione dati Tag Virtuale in corso ..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(20, 20, 20, 20);
    box->addWidget(Label1);
    resize(340, 80);

    Timer = new objTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(250);
    connect(Timer, &objTimer::Timer, this, &frmAttesa1::Timer_Timer);
}

void frmAttesa1::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Bordo->setGeometry(rect());
}

void frmAttesa1::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Bordo->setGeometry(rect());
    Timer->setEnabled(true);
}

void frmAttesa1::Timer_Timer() {
    // Stopped before the work, so a later tick cannot run the recomputation a second time.
    Timer->setEnabled(false);
    // TagVirtuale_ is a QPointer, so a tag deleted after setTagVirtuale reads as null. In that
    // case, or when ricalcola_ is empty, the window just closes.
    if (TagVirtuale_ && ricalcola_) ricalcola_(*TagVirtuale_, timerService().localTime());
    done(0);
}
