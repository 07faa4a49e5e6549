/*
 * Derives, stores and checks salted PBKDF2-HMAC-SHA256 password hashes. make draws a salt from the
 * system generator and formats the result with the prefix, the iteration count and the base64 salt
 * and hash. parse reads that format back, and matches recomputes the hash with the stored salt and
 * count and compares the bytes in constant time.
 */
#include "PasswordHash.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

namespace {
const QString Prefix = QStringLiteral("pbkdf2-sha256");

// Comparison whose time does not depend on where the first difference lies.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

struct Parsed {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

bool parse(const QString& stored, Parsed& out) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != Prefix) return false;
    bool ok = false;
    out.iterations = parts[1].toInt(&ok);
    // Iteration counts outside 1 to 10,000,000 are rejected, bounding the work a stored value can
    // demand.
    if (!ok || out.iterations < 1 || out.iterations > 10'000'000) return false;
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Decoding is strict: any invalid character, or an empty salt or hash, rejects the whole
    // value.
    if (!salt || !hash || salt.decoded.isEmpty() || hash.decoded.isEmpty()) return false;
    out.salt = salt.decoded;
    out.hash = hash.decoded;
    return true;
}
}  // namespace

namespace PasswordHash {

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int length) {
    QByteArray result;
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    // Each block is the HMAC of the salt plus a big-endian 32-bit block number, with iterations-1
    // further HMACs XORed in. SHA-256 gives 32 bytes per block, so length 32 takes one block;
    // length 40 takes two, 64 bytes cut to 40.
    for (quint32 block = 1; result.size() < length; ++block) {
        QByteArray counter(4, '\0');
        counter[0] = char(block >> 24);
        counter[1] = char(block >> 16);
        counter[2] = char(block >> 8);
        counter[3] = char(block);
        mac.reset();
        mac.addData(salt);
        mac.addData(counter);
        QByteArray u = mac.result();
        QByteArray t = u;
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (qsizetype k = 0; k < t.size(); ++k) t[k] = char(t[k] ^ u[k]);
        }
        result += t;
    }
    return result.left(length);
}

QString make(const QString& password, int iterations) {
    QByteArray salt(SaltBytes, '\0');
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray hash = pbkdf2Sha256(password.toUtf8(), salt, iterations, HashBytes);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(Prefix)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

bool isHashed(const QString& stored) {
    Parsed p;
    return parse(stored, p);
}

bool matches(const QString& entry, const QString& stored) {
    Parsed p;
    if (!parse(stored, p)) return entry == stored;
    // The derived length follows the stored hash's size, so a value made with another length still
    // compares.
    return sameBytes(pbkdf2Sha256(entry.toUtf8(), p.salt, p.iterations, int(p.hash.size())), p.hash);
}

}  // namespace PasswordHash
