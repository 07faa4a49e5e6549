#include "KvByte.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "AppError.h"
#include "MessageService.h"

static_assert(std::endian::native == std::endian::little, "KvByte assumes a little-endian machine");

qint16 KvByte::LoWordSingle(float s) { return static_cast<qint16>(std::bit_cast<quint32>(s) & 0xFFFF); }
qint16 KvByte::HiWordSingle(float s) { return static_cast<qint16>(std::bit_cast<quint32>(s) >> 16); }
qint16 KvByte::LoWordLong(qint32 l) { return static_cast<qint16>(static_cast<quint32>(l) & 0xFFFF); }
qint16 KvByte::HiWordLong(qint32 l) { return static_cast<qint16>(static_cast<quint32>(l) >> 16); }
quint8 KvByte::LoByte(qint16 i) { return static_cast<quint8>(static_cast<quint16>(i) & 0xFF); }
quint8 KvByte::HiByte(qint16 i) { return static_cast<quint8>(static_cast<quint16>(i) >> 8); }
qint32 KvByte::MakeUInteger(quint8 lo, quint8 hi) { return qint32(lo) + 256 * qint32(hi); }
qint16 KvByte::MakeInteger(quint8 lo, quint8 hi) { return static_cast<qint16>(quint16(lo) | quint16(hi) << 8); }

qint32 KvByte::MakeLong(qint16 lo, qint16 hi) {
    return static_cast<qint32>(quint32(quint16(lo)) | quint32(quint16(hi)) << 16);
}

float KvByte::MakeSingle(qint16 lo, qint16 hi) {
    return std::bit_cast<float>(quint32(quint16(lo)) | quint32(quint16(hi)) << 16);
}

double KvByte::MakeDouble(qint32 lo, qint32 hi) {
    return std::bit_cast<double>(quint64(quint32(lo)) | quint64(quint32(hi)) << 32);
}

double KvByte::ByteToDouble(quint8 b1, quint8 b2, quint8 b3, quint8 b4, quint8 b5, quint8 b6, quint8 b7,
                            quint8 b8) {
    const quint8 bytes[8] = {b1, b2, b3, b4, b5, b6, b7, b8};
    double d;
    std::memcpy(&d, bytes, 8);
    return d;
}

double KvByte::ByteArrayToDouble(std::span<const quint8> bytArray, qint16 Indice, qint32 lowerBound) {
    if (qint32(Indice) + 7 > 32767) throw AppError(AppError::Overflow, QStringLiteral("Overflow"));
    const qint32 upperBound = lowerBound + qint32(bytArray.size()) - 1;
    if (Indice + 7 > upperBound || Indice < lowerBound) {
        messageService().msgBox(QStringLiteral("Array con dimensione errata"), MsgBox::Exclamation,
                                QStringLiteral("Errore!!"));
        return 0;
    }
    double d;
    std::memcpy(&d, bytArray.data() + (Indice - lowerBound), 8);
    return d;
}

void KvByte::DoubleToByteArray(std::span<quint8> target, qint16, double dbl) {
    if (target.size() < 8)
        throw AppError(AppError::SubscriptOutOfRange, QStringLiteral("Subscript out of range"));
    std::memcpy(target.data(), &dbl, 8);
}

double KvByte::ArrotondaEccesso(const double& Valore, const qint16& CifreDopoVirgola) {
    const double f = std::pow(10.0, CifreDopoVirgola);
    const double scaled = Valore * f;
    if (!std::isfinite(scaled)) throw AppError(AppError::Overflow, QStringLiteral("Overflow"));
    // A value that lies above a multiple of 1/f by less than the error of the product Valore * f is
    // that multiple and stays. The tolerance is relative to the size of the product (13 significant
    // digits), so exact values stay at any magnitude; a fixed 1e-13 is below the spacing of doubles
    // from 1024 on. Up means towards plus infinity: negative values go towards zero.
    const double tolerance = 1e-13 * std::max(1.0, std::fabs(scaled));
    const double below = std::floor(scaled);
    const double result = (scaled - below <= tolerance ? below : std::ceil(scaled)) / f + 0.0;
    if (!std::isfinite(result)) throw AppError(AppError::Overflow, QStringLiteral("Overflow"));
    return result;
}
