/*
 * Parses numbers typed in the dialogs with the current locale, ignoring blanks at either end; *out
 * is written only when the value parses and lies in range.
 */
#include "OpcDialogParts.h"

#include <QLocale>
#include <cmath>

namespace OpcDialogParts {

bool wholeNumber(const QString& text, qint64 lo, qint64 hi, qint64* out) {
    bool ok = false;
    const qint64 v = QLocale().toLongLong(text.trimmed(), &ok);
    if (!ok || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool decimalNumber(const QString& text, double lo, double hi, double* out) {
    bool ok = false;
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    // Infinities and NaN are refused even where the bounds alone would let them through.
    if (!ok || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace OpcDialogParts
