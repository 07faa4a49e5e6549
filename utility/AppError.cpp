/*
 * Builds the "number: description" text that what() returns, encoded as UTF-8 once at
 * construction, and composes the standard error box text for a failing procedure.
 */
#include "AppError.h"

AppError::AppError(qint64 number, QString description)
    : number_(number), description_(std::move(description)) {
    what_ = QStringLiteral("%1: %2").arg(number_).arg(description_).toUtf8();
}

QString standardErrorText(const QString& procedure, qint64 number, const QString& description) {
    return QStringLiteral("Errore nella Procedura ") + procedure + QStringLiteral("\r\n\r\n") +
           QStringLiteral("Errore Numero: ") + QString::number(number) + QStringLiteral("\r\n") +
           QStringLiteral("Descrizione: ") + description;
}
