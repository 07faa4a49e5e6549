/*
 * Checks a table name character by character against ASCII letters, digits and "_" and against the
 * length limit, then wraps an accepted name in double quotes. A refused name becomes an AppError
 * whose text shows at most 40 characters of it plus an ellipsis, and its full length.
 */
#include "SqlNames.h"

#include "AppError.h"
#include "DbError.h"

bool isSafeTableName(const QString& name) {
    if (name.isEmpty() || name.size() > MaxTableNameLength) return false;
    for (QChar c : name) {
        const ushort u = c.unicode();
        const bool ok =
            (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
        if (!ok) return false;
    }
    return true;
}

QString quotedTableName(const QString& name) {
    if (!isSafeTableName(name)) {
        // A long name is cut in the text: the message box is as wide as its longest line.
        const QString shown = name.size() > 40 ? name.left(40) + QChar(0x2026) : name;
        throw AppError(DbError::InvalidName,
                       QStringLiteral("'%1' non è un nome di tabella valido: al massimo 64 caratteri, solo "
                                      "lettere, cifre e \"_\" (%2 caratteri).")
                           .arg(shown)
                           .arg(name.size()));
    }
    // An accepted name can hold no double quote, so wrapping it needs no escaping.
    return QLatin1Char('"') + name + QLatin1Char('"');
}
