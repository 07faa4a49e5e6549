#pragma once
// The stored form of a password: PBKDF2-HMAC-SHA256 with a random 16-byte salt, written as
// "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>". Only this form is ever written.
#include <QByteArray>
#include <QString>

namespace PasswordHash {
inline constexpr int Iterations = 120000;
inline constexpr int SaltBytes = 16;
inline constexpr int HashBytes = 32;

// A new stored form of the password, with a fresh salt.
QString make(const QString& password, int iterations = Iterations);
// Whether the text has the stored form (anything else is a password kept in plain text).
bool isHashed(const QString& stored);
// Whether the entry matches the stored value: against the hash when hashed, else as exact text.
bool matches(const QString& entry, const QString& stored);
// PBKDF2-HMAC-SHA256 (RFC 8018).
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int length);
}  // namespace PasswordHash
