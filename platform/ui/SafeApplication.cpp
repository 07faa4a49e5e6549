/*
 * Wraps every event delivery of the application in a catch that turns an escaping failure into the
 * standard error box, naming the receiver as the procedure.
 */
#include "SafeApplication.h"

#include <exception>

#include "AppError.h"
#include "MessageService.h"

SafeApplication::SafeApplication(int& argc, char** argv) : QApplication(argc, argv) {}

QString SafeApplication::nomeProcedura(const QObject* receiver) {
    // An event with no receiver is reported under the application's name.
    if (!receiver) return QStringLiteral("Applicazione");
    if (!receiver->objectName().isEmpty()) return receiver->objectName();
    return QString::fromLatin1(receiver->metaObject()->className());
}

bool SafeApplication::notify(QObject* receiver, QEvent* event) {
    // The box below runs its own loop and may meet a failing handler again: each is shown.
    try {
        return QApplication::notify(receiver, event);
    } catch (const AppError& e) {
        showStandardError(nomeProcedura(receiver), e);
    } catch (const std::exception& e) {
        showStandardError(nomeProcedura(receiver), AppError::InternalError, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showStandardError(nomeProcedura(receiver), AppError::InternalError, QStringLiteral("Errore sconosciuto"));
    }
    // Returning false tells Qt the event was not handled after a failure.
    return false;
}
