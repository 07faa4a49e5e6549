/*
 * Reads and writes the configuration database password hash under key PasswordDatabase of section
 * Configurazione in the given settings file.
 */
#include "DatabasePassword.h"

#include "Ini.h"
#include "PasswordHash.h"

namespace {
QString storedHash(const QString& file) {
    Ini ini;
    ini.setFile(file);
    ini.setSezione(QStringLiteral("Configurazione"));
    // A missing key reads as empty text, which fails the hash check, so isSet and accepts then
    // return false.
    return ini.LeggiChiave(QString::fromLatin1(DatabasePassword::Key), QString());
}
}  // namespace

namespace DatabasePassword {

bool isSet(const QString& programSettingsFile) {
    return PasswordHash::isHashed(storedHash(programSettingsFile));
}

bool accepts(const QString& programSettingsFile, const QString& entry) {
    // Only a hashed value counts: a hand-written plain value here is no password at all.
    const QString stored = storedHash(programSettingsFile);
    return PasswordHash::isHashed(stored) && PasswordHash::matches(entry, stored);
}

bool set(const QString& programSettingsFile, const QString& password) {
    Ini ini;
    ini.setFile(programSettingsFile);
    ini.setSezione(QStringLiteral("Configurazione"));
    // A fresh salt on each call means setting the same password twice stores different text.
    return ini.ScriviChiave(QString::fromLatin1(Key), PasswordHash::make(password)) != 0;
}

}  // namespace DatabasePassword
