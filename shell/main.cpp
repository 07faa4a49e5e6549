// The Vantrel program: the application object (which turns a failure escaping any event handler
// into the standard error box), the Qt message and timer services, then Main.
#include "SafeApplication.h"

#include "Main.h"
#include "MessageService.h"
#include "QtMessageService.h"
#include "QtTimerService.h"
#include "TimerService.h"

int main(int argc, char** argv) {
    SafeApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    installMessageService(std::make_unique<QtMessageService>());
    installTimerService(std::make_unique<QtTimerService>());
    return Main(QApplication::arguments());
}
