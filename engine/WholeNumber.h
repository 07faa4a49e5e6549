#pragma once
// Text to a 32-bit whole number as the program converts stored keys and settings: blanks around
// the number allowed, a fraction rounded half to even; other text fails with a type-mismatch (13)
// AppError, a number out of range with an overflow (6) AppError.

#include <QString>

qint32 wholeNumberFromText(const QString& text);
