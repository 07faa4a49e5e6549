#pragma once
// Whole numbers read from settings files that a person may have edited. A value that is not a
// whole number or is refused by the check gets one message naming file, section and key, and the
// default is used instead; nothing throws.
#include <QString>
#include <functional>

#include "Ini.h"

using WholeNumberCheck = std::function<bool(qint64)>;

// The value of Chiave in the current section of ini, or ValoreDefault (see above).
qint64 readWholeNumber(const Ini& ini, const QString& Chiave, qint64 ValoreDefault,
                       const WholeNumberCheck& valid = {});

// Parses a whole number written by a person: blanks around it allowed, nothing else.
bool parseWholeNumber(const QString& text, qint64& value);

using NumberCheck = std::function<bool(double)>;
// The same for a number with the locale's decimal separator.
double readNumber(const Ini& ini, const QString& Chiave, double ValoreDefault, const NumberCheck& valid = {});
