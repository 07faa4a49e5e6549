/*
 * Reads numbers from settings text. When the text is not a number or the check refuses it, the
 * code shows one warning and falls back to the default.
 */
#include "SettingsValue.h"

#include <QLocale>
#include <cmath>

#include "MessageService.h"

bool parseWholeNumber(const QString& text, qint64& value) {
    bool ok = false;
    // Empty text, extra characters such as "7x", or a value outside the qint64 range all fail;
    // value is left unchanged then.
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (ok) value = v;
    return ok;
}

qint64 readWholeNumber(const Ini& ini, const QString& Chiave, qint64 ValoreDefault,
                       const WholeNumberCheck& valid) {
    // A missing key yields the default's own text, which parses back to the default. So only a bad
    // value that is present, or a default the check refuses, raises the warning.
    const QString text = ini.LeggiChiave(Chiave, QString::number(ValoreDefault));
    qint64 value = 0;
    if (parseWholeNumber(text, value) && (!valid || valid(value))) return value;
    messageService().msgBox(QStringLiteral("Valore non valido nel file %1\r\nsezione \"%2\", chiave \"%3\": \"%4\".\r\n"
                                           "Viene usato il valore %5.")
                                .arg(ini.File(), ini.Sezione(), Chiave, text)
                                .arg(ValoreDefault),
                            MsgBox::Exclamation, QString());
    return ValoreDefault;
}

double readNumber(const Ini& ini, const QString& Chiave, double ValoreDefault, const NumberCheck& valid) {
    // The default is written with the locale's decimal separator, for example 1,5 in an Italian
    // locale, and that same text appears in the message.
    const QString fallback = QLocale().toString(ValoreDefault);
    const QString text = ini.LeggiChiave(Chiave, fallback);
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    // Infinity and NaN are refused even when they parse.
    if (ok && std::isfinite(value) && (!valid || valid(value))) return value;
    messageService().msgBox(QStringLiteral("Valore non valido nel file %1\r\nsezione \"%2\", chiave \"%3\": \"%4\".\r\n"
                                           "Viene usato il valore %5.")
                                .arg(ini.File(), ini.Sezione(), Chiave, text, fallback),
                            MsgBox::Exclamation, QString());
    return ValoreDefault;
}
