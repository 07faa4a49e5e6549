/*
 * Builds and converts OpcVariant values. The factories set the type code and store each scalar in
 * a wide alternative of the std::variant, while vt_ keeps the declared type. Conversions branch on
 * the stored alternative, follow the current QLocale, and throw AppError TypeMismatch where no
 * conversion applies. Byte arrays keep their raw bytes and make VT_UI1 elements only when asked,
 * and equality treats both array forms alike.
 */
#include "OpcVariant.h"

#include <QLocale>
#include <cmath>

#include "AppError.h"

namespace {
// Marked noreturn, so the conversions below can end on a call to it without a return statement.
[[noreturn]] void mismatch() { throw AppError(AppError::TypeMismatch, QStringLiteral("Tipo non corrispondente")); }

// A date as the number a date is: days since 30 December 1899 (local wall clock), the time of day
// as the fraction. Before that day the fraction counts forward from the whole day before it, as
// the date type has always stored it (-1.25 is 29 December 1899, 06:00).
double dateToDouble(const QDateTime& t) {
    if (!t.isValid()) return 0.0;
    const qint64 days = QDate(1899, 12, 30).daysTo(t.date());
    const double fraction = t.time().msecsSinceStartOfDay() / 86400000.0;
    return days >= 0 ? days + fraction : days - fraction;
}
}  // namespace

using namespace VarType;

OpcVariant OpcVariant::null() {
    OpcVariant r;
    r.vt_ = VT_NULL;
    return r;
}

// Each factory stores its value widened: signed codes as qint64, unsigned as quint64, and R4 as
// double. Only vt_ keeps the narrower type, which is why toText checks VT_R4 to choose 7
// significant digits.
#define OPC_SCALAR(name, type, code, store) \
    OpcVariant OpcVariant::name(type v) {   \
        OpcVariant r;                       \
        r.vt_ = code;                       \
        r.v_ = store(v);                    \
        return r;                           \
    }
OPC_SCALAR(i1, qint8, VT_I1, qint64)
OPC_SCALAR(ui1, quint8, VT_UI1, quint64)
OPC_SCALAR(i2, qint16, VT_I2, qint64)
OPC_SCALAR(ui2, quint16, VT_UI2, quint64)
OPC_SCALAR(i4, qint32, VT_I4, qint64)
OPC_SCALAR(ui4, quint32, VT_UI4, quint64)
OPC_SCALAR(int_, qint32, VT_INT, qint64)
OPC_SCALAR(uint_, quint32, VT_UINT, quint64)
OPC_SCALAR(i8, qint64, VT_I8, qint64)
OPC_SCALAR(ui8, quint64, VT_UI8, quint64)
OPC_SCALAR(r4, float, VT_R4, double)
OPC_SCALAR(r8, double, VT_R8, double)
OPC_SCALAR(date, const QDateTime&, VT_DATE, QDateTime)
OPC_SCALAR(bstr, const QString&, VT_BSTR, QString)
OPC_SCALAR(boolean, bool, VT_BOOL, bool)
#undef OPC_SCALAR

OpcVariant OpcVariant::array(qint16 elementType, QVector<OpcVariant> elements, qint32 lowerBound) {
    OpcVariant r;
    r.vt_ = static_cast<qint16>(VT_ARRAY | elementType);
    r.elements_ = std::move(elements);
    r.lowerBound_ = lowerBound;
    return r;
}

// The bytes go in v_ and elements_ stays empty; elementCount, element and operator== look at v_
// first to tell the two array forms apart.
OpcVariant OpcVariant::byteArray(const QByteArray& bytes, qint32 lowerBound) {
    OpcVariant r;
    r.vt_ = static_cast<qint16>(VT_ARRAY | VT_UI1);
    r.v_ = bytes;
    r.lowerBound_ = lowerBound;
    return r;
}

qint32 OpcVariant::elementCount() const {
    if (auto p = std::get_if<QByteArray>(&v_)) return static_cast<qint32>(p->size());
    return static_cast<qint32>(elements_.size());
}

// The index i is 0-based whatever LBound is. For a byte array the element is made on demand as
// VT_UI1, so byte 0xFF gives ui1(255), not a negative value.
OpcVariant OpcVariant::element(qint32 i) const {
    if (auto p = std::get_if<QByteArray>(&v_)) return ui1(static_cast<quint8>(p->at(i)));
    return elements_.at(i);
}

QVector<OpcVariant> OpcVariant::elements() const {
    const auto p = std::get_if<QByteArray>(&v_);
    if (!p) return elements_;
    QVector<OpcVariant> r;
    r.reserve(p->size());
    for (char c : *p) r << ui1(static_cast<quint8>(c));
    return r;
}

// Arrays always throw. A scalar converts by its stored alternative, so VT_R4 and VT_R8 both take
// the double branch, and true gives -1.
double OpcVariant::toDouble() const {
    if (isArray()) mismatch();
    if (auto p = std::get_if<qint64>(&v_)) return static_cast<double>(*p);
    if (auto p = std::get_if<quint64>(&v_)) return static_cast<double>(*p);
    if (auto p = std::get_if<double>(&v_)) return *p;
    if (auto p = std::get_if<bool>(&v_)) return *p ? -1.0 : 0.0;
    if (auto p = std::get_if<QDateTime>(&v_)) return dateToDouble(*p);
    if (auto p = std::get_if<QString>(&v_)) {
        bool ok = false;
        // Text is trimmed and then read with the current locale, so " 3,5 " gives 3.5 where the
        // decimal separator is a comma. Text that does not parse throws.
        const double d = QLocale().toDouble(p->trimmed(), &ok);
        if (!ok) mismatch();
        return d;
    }
    // VT_NULL also holds monostate, but only VT_EMPTY returns 0 here; null falls through to
    // mismatch.
    if (vt_ == VT_EMPTY) return 0.0;
    mismatch();
}

qint64 OpcVariant::toInt64() const {
    if (auto p = std::get_if<qint64>(&v_)) return *p;
    if (auto p = std::get_if<quint64>(&v_)) return static_cast<qint64>(*p);
    const double d = toDouble();
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18) throw AppError(AppError::Overflow, QStringLiteral("Overflow"));
    return std::llround(d);
}

// Text is first matched against Vero/True and Falso/False in any case. Other text must be a
// number, so "0" gives false, "2" gives true and "abc" throws.
bool OpcVariant::toBool() const {
    if (auto p = std::get_if<bool>(&v_)) return *p;
    if (auto p = std::get_if<QString>(&v_)) {
        const QString t = p->trimmed();
        if (t.compare(QStringLiteral("Vero"), Qt::CaseInsensitive) == 0 || t.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0) return true;
        if (t.compare(QStringLiteral("Falso"), Qt::CaseInsensitive) == 0 || t.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0) return false;
    }
    return toDouble() != 0.0;
}

QDateTime OpcVariant::toDateTime() const {
    if (auto p = std::get_if<QDateTime>(&v_)) return *p;
    if (auto p = std::get_if<QString>(&v_)) {
        // The locale's date forms, with a four-digit year as well as its own, with or without a time.
        const QLocale loc;
        const QString t = p->trimmed();
        QStringList dateFormats;
        // For a short format dd/MM/yy the list gets both dd/MM/yy and dd/MM/yyyy. A format that
        // already has yyyy is added once.
        for (auto f : {QLocale::ShortFormat, QLocale::LongFormat}) {
            const QString d = loc.dateFormat(f);
            dateFormats << d;
            if (!d.contains(QStringLiteral("yyyy"))) dateFormats << QString(d).replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
        }
        const QStringList timeFormats{QStringLiteral("HH:mm:ss"), QStringLiteral("H:mm:ss"), QStringLiteral("HH:mm"),
                                      QStringLiteral("H:mm")};
        // Each date format is tried alone first, giving midnight. Then it is tried followed by a
        // space and each time format. ISO 8601 is the last resort, and anything left unmatched
        // throws.
        for (const QString& df : dateFormats) {
            const QDate d = loc.toDate(t, df);
            if (d.isValid()) return QDateTime(d, QTime(0, 0));
            for (const QString& tf : timeFormats) {
                const QDateTime dt = loc.toDateTime(t, df + u' ' + tf);
                if (dt.isValid()) return dt;
            }
        }
        const QDateTime iso = QDateTime::fromString(t, Qt::ISODate);
        if (iso.isValid()) return iso;
    }
    mismatch();
}

QString OpcVariant::toText() const {
    if (isArray() || vt_ == VT_NULL) mismatch();
    const QLocale loc;
    if (auto p = std::get_if<qint64>(&v_)) return QString::number(*p);
    if (auto p = std::get_if<quint64>(&v_)) return QString::number(*p);
    if (auto p = std::get_if<double>(&v_)) {
        // Group separators are removed after formatting. In a locale that groups with dots and
        // uses a comma for decimals, 1234.5 would show as 1.234,5 and becomes 1234,5.
        QString s = loc.toString(*p, 'g', vt_ == VT_R4 ? 7 : 15);
        return s.remove(loc.groupSeparator());
    }
    if (auto p = std::get_if<bool>(&v_)) return *p ? QStringLiteral("Vero") : QStringLiteral("Falso");
    if (auto p = std::get_if<QString>(&v_)) return *p;
    if (auto p = std::get_if<QDateTime>(&v_)) return generalDate(*p);
    return QString();
}

bool OpcVariant::operator==(const OpcVariant& o) const {
    if (vt_ != o.vt_ || lowerBound_ != o.lowerBound_) return false;
    // A byteArray and an array(VT_UI1, ...) with the same bytes, type and bound take the element
    // loop below and compare equal.
    if (std::holds_alternative<QByteArray>(v_) == std::holds_alternative<QByteArray>(o.v_))
        return v_ == o.v_ && elements_ == o.elements_;
    // The same bytes, held as bytes on one side and as elements on the other.
    if (elementCount() != o.elementCount()) return false;
    for (qint32 i = 0; i < elementCount(); ++i)
        if (element(i) != o.element(i)) return false;
    return true;
}

QString OpcVariant::generalDate(const QDateTime& t) {
    const QLocale loc;
    const QString date = loc.toString(t.date(), QLocale::ShortFormat);
    if (t.time() == QTime(0, 0)) return date;
    // The long time format without its time zone.
    QString timeFormat = loc.timeFormat(QLocale::LongFormat);
    // In a Qt time format, 't' is the time zone. Removing it and its quotes leaves a double space
    // where it stood, which is then collapsed and trimmed.
    timeFormat.remove(QLatin1Char('t')).remove(QLatin1Char('\'')).replace(QStringLiteral("  "), QStringLiteral(" "));
    return date + u' ' + t.time().toString(timeFormat.trimmed());
}
