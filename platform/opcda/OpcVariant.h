#pragma once
// The value of an OPC item: a small VARIANT with the classic type codes. Scalars hold one value;
// an array (VT_ARRAY | element type) holds its elements and its lower bound. An array of bytes
// may hold the bytes themselves instead of one OpcVariant each (byteArray): it has the same type,
// bounds and elements for every caller.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <variant>

namespace VarType {
inline constexpr qint16 VT_EMPTY = 0;
inline constexpr qint16 VT_NULL = 1;
inline constexpr qint16 VT_I2 = 2;
inline constexpr qint16 VT_I4 = 3;
inline constexpr qint16 VT_R4 = 4;
inline constexpr qint16 VT_R8 = 5;
inline constexpr qint16 VT_CY = 6;
inline constexpr qint16 VT_DATE = 7;
inline constexpr qint16 VT_BSTR = 8;
inline constexpr qint16 VT_ERROR = 10;
inline constexpr qint16 VT_BOOL = 11;
inline constexpr qint16 VT_VARIANT = 12;
inline constexpr qint16 VT_DECIMAL = 14;
inline constexpr qint16 VT_I1 = 16;
inline constexpr qint16 VT_UI1 = 17;
inline constexpr qint16 VT_UI2 = 18;
inline constexpr qint16 VT_UI4 = 19;
inline constexpr qint16 VT_I8 = 20;
inline constexpr qint16 VT_UI8 = 21;
inline constexpr qint16 VT_INT = 22;
inline constexpr qint16 VT_UINT = 23;
inline constexpr qint16 VT_ARRAY = 0x2000;
}  // namespace VarType

class OpcVariant {
public:
    OpcVariant() = default;  // VT_EMPTY

    static OpcVariant null();
    static OpcVariant i1(qint8 v);
    static OpcVariant ui1(quint8 v);
    static OpcVariant i2(qint16 v);
    static OpcVariant ui2(quint16 v);
    static OpcVariant i4(qint32 v);
    static OpcVariant ui4(quint32 v);
    static OpcVariant int_(qint32 v);    // VT_INT
    static OpcVariant uint_(quint32 v);  // VT_UINT
    static OpcVariant i8(qint64 v);      // VT_I8
    static OpcVariant ui8(quint64 v);    // VT_UI8
    static OpcVariant r4(float v);
    static OpcVariant r8(double v);
    static OpcVariant date(const QDateTime& v);
    static OpcVariant bstr(const QString& v);
    static OpcVariant boolean(bool v);
    // An array of scalars of one type; lowerBound as the server gives it (OPC arrays start at 0 or 1).
    static OpcVariant array(qint16 elementType, QVector<OpcVariant> elements, qint32 lowerBound = 0);
    // An array of VT_UI1 elements, held as the bytes.
    static OpcVariant byteArray(const QByteArray& bytes, qint32 lowerBound = 0);

    // The VARIANT type code (VT_ARRAY | element type for arrays).
    qint16 vt() const { return vt_; }
    bool isEmpty() const { return vt_ == VarType::VT_EMPTY; }
    bool isNull() const { return vt_ == VarType::VT_NULL; }
    bool isArray() const { return (vt_ & VarType::VT_ARRAY) != 0; }

    // Arrays only: bounds and elements (0-based, LBound..UBound in OPC terms). elements() makes
    // an OpcVariant of each byte of a byte array: elementCount() and element() do not.
    qint32 LBound() const { return lowerBound_; }
    qint32 UBound() const { return lowerBound_ + elementCount() - 1; }
    qint32 elementCount() const;
    OpcVariant element(qint32 i) const;
    QVector<OpcVariant> elements() const;

    // Conversions the way the client's code needs them; each throws AppError 13 (type mismatch)
    // when the value does not convert (arrays, null, text that is no number).
    double toDouble() const;
    qint64 toInt64() const;
    bool toBool() const;
    QDateTime toDateTime() const;
    // Text of a scalar: numbers with the decimal separator of QLocale(), dates in its general form (generalDate),
    // Booleans as "Vero"/"Falso", empty as "". Null and arrays throw AppError 13.
    QString toText() const;

    // A date and time in the locale's general form: short date and the time with seconds;
    // midnight shows the date only.
    static QString generalDate(const QDateTime& t);

    bool operator==(const OpcVariant& o) const;
    bool operator!=(const OpcVariant& o) const { return !(*this == o); }

private:
    qint16 vt_ = VarType::VT_EMPTY;
    // A scalar's value, or a byte array's bytes (QByteArray).
    std::variant<std::monostate, qint64, quint64, double, bool, QString, QDateTime, QByteArray> v_;
    QVector<OpcVariant> elements_;
    qint32 lowerBound_ = 0;
};
