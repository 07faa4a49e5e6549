#pragma once
// The error carrier of the whole program: a number and a description, as the error boxes show them.

#include <QString>
#include <exception>

#include "KvUtility.h"

class KVUTIL_EXPORT AppError : public std::exception {
public:
    AppError(qint64 number, QString description);

    qint64 Number() const { return number_; }
    const QString& Description() const { return description_; }
    const char* what() const noexcept override { return what_.constData(); }

    // Common run-time error numbers.
    static constexpr qint64 Overflow = 6;
    static constexpr qint64 SubscriptOutOfRange = 9;
    static constexpr qint64 TypeMismatch = 13;
    static constexpr qint64 InvalidProcedureCall = 5;
    static constexpr qint64 InternalError = 51;

private:
    qint64 number_;
    QString description_;
    QByteArray what_;
};

// Text of the standard error box for a failure inside the named procedure.
KVUTIL_EXPORT QString standardErrorText(const QString& procedure, qint64 number, const QString& description);
