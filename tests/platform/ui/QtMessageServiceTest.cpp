#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>

#include "QtMessageService.h"

// A box with a short text is still as wide as its title in bold type plus room for the window
// frame's icon and buttons, so the frame does not cut the title.
TEST(QtMessageService, ShortBoxesLeaveRoomForTheirTitle) {
    for (const char* title : {"Attenzione", "Eliminazione Tag", "Errore!"}) {
        SCOPED_TRACE(title);
        int width = 0;
        QTimer::singleShot(0, [&width] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                width = box->width();
                box->accept();
            }
        });
        QtMessageService boxes;
        boxes.msgBox(QStringLiteral("Sì."), MsgBox::Information, QString::fromUtf8(title));
        QFont bold = QApplication::font();
        bold.setBold(true);
        EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(QString::fromUtf8(title)) + 100);
    }
}
