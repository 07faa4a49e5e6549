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
    if (!isSafeTableName(name))
        throw AppError(DbError::InvalidName,
                       QStringLiteral("'%1' non è un nome di tabella valido.").arg(name));
    return QLatin1Char('"') + name + QLatin1Char('"');
}
