/*
 * Implements a draggable vertical bar. A child widget covering the whole bar receives the mouse
 * through the event filter, and a grey frame of the same size is shown only while a drag lasts.
 * The left edge is read and set in twips through Twips. Unload writes that value to the
 * configuration and hides the bar.
 */
#include "frmSplitter.h"

#include <QFrame>
#include <QMouseEvent>

#include "ShellState.h"
#include "Twips.h"

frmSplitter::frmSplitter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmSplitter"));
    picSplitter = new QFrame(this);
    picSplitter->setObjectName(QStringLiteral("picSplitter"));
    picSplitter->setAutoFillBackground(true);
    QPalette pal = picSplitter->palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    picSplitter->setPalette(pal);
    // The grey frame stays hidden until a press and is hidden again on release.
    picSplitter->hide();
    imgSplitter = new QWidget(this);
    imgSplitter->setObjectName(QStringLiteral("imgSplitter"));
    imgSplitter->setCursor(Qt::SplitHCursor);
    // The filter sends the child's mouse events to eventFilter below, which handles them for the
    // bar as a whole.
    imgSplitter->installEventFilter(this);
}

int frmSplitter::leftTwips() const { return Twips::fromPixels(x()); }

void frmSplitter::setLeftTwips(int twips) { move(Twips::toPixels(twips), y()); }

bool frmSplitter::eventFilter(QObject* watched, QEvent* event) {
    // Only events of imgSplitter are handled here; everything else goes to the base class.
    if (watched != imgSplitter) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            picSplitter->show();
            picSplitter->raise();
            // The grey frame is raised first and imgSplitter after it, so the frame is visible
            // while the widget that receives the mouse stays on top.
            imgSplitter->raise();
            m_Trascina = true;
            return true;
        case QEvent::MouseMove:
            if (m_Trascina) {
                const auto* me = static_cast<QMouseEvent*>(event);
                // The mouse position is relative to imgSplitter, which starts at the bar's left
                // edge. So with x() = 200 and the mouse at 3, the bar moves to 203. Only the
                // horizontal position changes.
                move(x() + int(me->position().x()), y());
            }
            return true;
        case QEvent::MouseButtonRelease:
            picSplitter->hide();
            m_Trascina = false;
            // Splitter is emitted on every release, even when the bar did not move.
            emit Splitter();
            return true;
        default: return QWidget::eventFilter(watched, event);
    }
}

void frmSplitter::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Both children are kept the size of the bar, so the whole bar can be grabbed and the grey
    // frame covers all of it.
    imgSplitter->setGeometry(rect());
    picSplitter->setGeometry(rect());
}

void frmSplitter::Unload() {
    Ini& ini = shellState().oIniConfigurazione;
    // Without a configuration file name nothing is stored, but the bar is still hidden.
    if (!ini.File().isEmpty()) {
        ini.setSezione(QStringLiteral("frmMain"));
        ini.ScriviChiave(QStringLiteral("Splitter"), QString::number(leftTwips()));
    }
    hide();
}
