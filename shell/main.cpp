// The Vantrel program: the application object, the Qt message and timer services, then Main.
#include <QApplication>

#include "Main.h"
#include "MessageService.h"
#include "QtMessageService.h"
#include "QtTimerService.h"
#include "TimerService.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    installMessageService(std::make_unique<QtMessageService>());
    installTimerService(std::make_unique<QtTimerService>());
    return Main(QApplication::arguments());
}
