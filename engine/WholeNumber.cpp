#include "WholeNumber.h"

#include <QRegularExpression>
#include <cmath>

#include "AppError.h"

qint32 wholeNumberFromText(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)\\s*$"));
    if (!number.match(text).hasMatch())
        throw AppError(AppError::TypeMismatch, QStringLiteral("Tipo non corrispondente"));
    // nearbyint rounds in the default mode, ties to even: 2.5 gives 2, 3.5 gives 4.
    const double value = std::nearbyint(text.trimmed().toDouble());
    if (value < -2147483648.0 || value > 2147483647.0)
        throw AppError(AppError::Overflow, QStringLiteral("Overflow"));
    return qint32(value);
}
