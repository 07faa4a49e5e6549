#pragma once
// Splitting numbers into bytes and words and joining them again, as exact bit copies of the
// little-endian layout, and rounding up to a number of decimals.

#include <QtGlobal>
#include <span>

#include "KvUtility.h"

class KVUTIL_EXPORT KvByte {
public:
    static qint16 LoWordSingle(float s);
    static qint16 HiWordSingle(float s);
    static qint16 LoWordLong(qint32 l);
    static qint16 HiWordLong(qint32 l);
    static quint8 LoByte(qint16 i);
    static quint8 HiByte(qint16 i);
    static qint32 MakeUInteger(quint8 LoByt, quint8 HiByt);
    static qint16 MakeInteger(quint8 LoByt, quint8 HiByt);
    static qint32 MakeLong(qint16 LoWord, qint16 HiWord);
    static float MakeSingle(qint16 LoWord, qint16 HiWord);
    static double MakeDouble(qint32 LoDWord, qint32 HiDWord);
    static double ByteToDouble(quint8 byt1, quint8 byt2, quint8 byt3, quint8 byt4, quint8 byt5, quint8 byt6,
                               quint8 byt7, quint8 byt8);
    // bytArray holds the elements lowerBound .. lowerBound + size - 1. A window of eight bytes that does
    // not fit shows "Array con dimensione errata" and returns 0.
    static double ByteArrayToDouble(std::span<const quint8> bytArray, qint16 Indice, qint32 lowerBound = 0);
    // Writes the eight bytes of dbl, least significant first, from the first element of target on.
    // A target shorter than eight bytes raises "Subscript out of range" instead of writing past it.
    static void DoubleToByteArray(std::span<quint8> target, qint16 Indice, double dbl);
    // Valore rounded up (towards plus infinity) to CifreDopoVirgola decimals; exact multiples stay.
    static double ArrotondaEccesso(const double& Valore, const qint16& CifreDopoVirgola);
};
