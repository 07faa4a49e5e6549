#pragma once
// The configuration database password. SQLite databases carry no password, so it serves the login
// alone. There is no built-in value: an administrator sets it with "Vantrel --imposta-password-database",
// which stores only a salted hash in section "Configurazione", key "PasswordDatabase" of the program
// settings file. The program never writes the password itself, nor shows it.
#include <QString>

namespace DatabasePassword {
inline constexpr const char* Key = "PasswordDatabase";

// Whether a password has been set in the given program settings file.
bool isSet(const QString& programSettingsFile);
// Whether the entry is the configuration database password; false while none is set.
bool accepts(const QString& programSettingsFile, const QString& entry);
// Stores the hash of a new password; false when the settings file cannot be written.
bool set(const QString& programSettingsFile, const QString& password);
}  // namespace DatabasePassword
