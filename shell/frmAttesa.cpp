/*
 * Runs a recomputation supplied by the caller behind a modal, frameless window with a progress bar
 * and a cancel button. Showing the window enables the timer, and the first tick does all the work
 * in one synchronous call: stop tag sampling, recompute each tag (one by one, or through
 * recomputeAll), restart sampling, then close with result 0. Cancel only sets a flag, which is
 * checked after each tag.
 */
#include "frmAttesa.h"

#include <algorithm>

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "objTimer.h"

frmAttesa::frmAttesa(Lavoro lavoro, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), lavoro_(std::move(lavoro)) {
    setObjectName(QStringLiteral("frmAttesa"));
    setModal(true);
    Bordo = new QFrame(this);
    Bordo->setObjectName(QStringLiteral("Bordo"));
    Bordo->setFrameShape(QFrame::Box);
    Bordo->setLineWidth(2);
    Label1 = new QLabel(QStringLiteral("Elaborazione dati in corso ..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    PB = new QProgressBar(this);
    PB->setObjectName(QStringLiteral("PB"));
    PB->setTextVisible(false);
    lblTag = new QLabel(this);
    lblTag->setObjectName(QStringLiteral("lblTag"));
    cmdAnnulla = new QPushButton(QStringLiteral("&Annulla"), this);
    cmdAnnulla->setObjectName(QStringLiteral("cmdAnnulla"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(16, 16, 16, 16);
    box->addWidget(Label1);
    box->addWidget(PB);
    box->addWidget(lblTag);
    box->addWidget(cmdAnnulla, 0, Qt::AlignRight);
    resize(360, 150);

    Timer = new objTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(250);
    connect(Timer, &objTimer::Timer, this, &frmAttesa::Timer_Timer);
    connect(cmdAnnulla, &QPushButton::clicked, this, &frmAttesa::cmdAnnulla_Click);
}

void frmAttesa::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Bordo->setGeometry(rect());
}

void frmAttesa::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Bordo->setGeometry(rect());
    Timer->setEnabled(true);
}

void frmAttesa::Timer_Timer() {
    Timer->setEnabled(false);  // the work runs once
    // Cleared on every run so that a cancel pressed during an earlier run does not stop this one.
    m_Annulla = false;
    const int count = lavoro_.count ? lavoro_.count() : 0;
    if (count <= 0) {  // nothing to recompute: a progress bar needs a maximum above its minimum
        done(0);
        return;
    }
    PB->setRange(0, count);
    PB->setValue(0);
    lblTag->setText(QStringLiteral("Tag 1 di %1").arg(count));
    // Sampling is stopped before any tag is recomputed. It is restarted at the end on both paths,
    // including after a cancel, so tags are never left disabled.
    if (lavoro_.DisabilitaTag) lavoro_.DisabilitaTag();
    if (lavoro_.recomputeAll) {
        // The callback caps the reported count at count, so the label never reads past "Tag count
        // di count". Returning false once m_Annulla is set asks recomputeAll to stop.
        lavoro_.recomputeAll([&](int fatti) {
            PB->setValue(std::min(fatti, count));
            lblTag->setText(QStringLiteral("Tag %1 di %2").arg(PB->value()).arg(count));
            return !m_Annulla;
        });
    } else {
        for (int i = 0; i < count; ++i) {
            if (lavoro_.recompute) lavoro_.recompute(i);
            PB->setValue(PB->value() + 1);
            lblTag->setText(QStringLiteral("Tag %1 di %2").arg(PB->value()).arg(count));
            // Checked after the tag is counted. For example, a cancel during tag 2 of 5 leaves the
            // bar at 2 and skips tags 3 to 5.
            if (m_Annulla) break;
        }
    }
    if (lavoro_.AbilitaTag) lavoro_.AbilitaTag();
    // The result is 0 whether the run finished or was cancelled, so the caller cannot tell the two
    // apart from it.
    done(0);
}

void frmAttesa::cmdAnnulla_Click() { m_Annulla = true; }
