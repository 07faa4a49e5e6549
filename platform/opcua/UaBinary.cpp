/*
 * Encodes and decodes the OPC UA binary forms of the built-in types. UaWriter appends
 * little-endian fields to its own buffer, and UaReader reads them back from a borrowed byte array,
 * checking each read against its end through need() and throwing UaDecodeError on a short message
 * or an unknown tag. Composite types are built from the primitive reads and writes, so reading a
 * node id or a variant moves the same position the u8/u32 calls under it move. Variant decoding is
 * bounded in three ways: nesting depth (depth_), string size (textLimit_, put back by Scoped on
 * every exit) and a per-message cost budget that readers made by part() share. A value over a
 * limit is read past and comes back empty, with omitted and omittedBy set.
 */
#include "UaBinary.h"

#include <QRegularExpression>
#include <QUuid>
#include <QtEndian>
#include <cstring>
#include <utility>

namespace ua {

namespace {
constexpr qint64 EpochDifferenceMs = 11644473600000LL;  // 1601-01-01 to 1970-01-01
// Nesting limit shared by variant(), dataValue() and skipDiagnosticInfo(). Each one raises depth_
// on entry and lowers it on a normal return, so a 33rd nested level throws before anything of it
// is read.
constexpr int MaxDepth = 32;
// Ticks that fit QDateTime's useful range; outside it the time is treated as absent.
constexpr qint64 MaxTicks = 2650467743990000000LL;  // 9999-12-31

// A field set for a scope and put back at its end.
template <typename T>
class Scoped {
public:
    // std::exchange saves the old value and sets the new one in one step. The destructor puts the
    // old value back even when a read throws, so textLimit_ and longestPast_ return to the
    // enclosing value's settings. Copying is deleted so the restore happens exactly once.
    Scoped(T& field, T value) : field_(field), saved_(std::exchange(field, value)) {}
    ~Scoped() { field_ = saved_; }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    T& field_;
    T saved_;
};

// Bytes of one element of a built-in type of fixed size; 0 for the others.
qsizetype fixedSize(BuiltIn t) {
    // Lets skipScalars() step over a run of elements with one skip(size * n), and lets
    // readElements() leave the wire bytes out of an element's cost. Variable-length types
    // (strings, node ids, names) give 0 and must be decoded one by one.
    switch (t) {
        case BuiltIn::Boolean:
        case BuiltIn::SByte:
        case BuiltIn::Byte: return 1;
        case BuiltIn::Int16:
        case BuiltIn::UInt16: return 2;
        case BuiltIn::Int32:
        case BuiltIn::UInt32:
        case BuiltIn::Float:
        case BuiltIn::StatusCode: return 4;
        case BuiltIn::Int64:
        case BuiltIn::UInt64:
        case BuiltIn::Double:
        case BuiltIn::DateTime: return 8;
        case BuiltIn::Guid: return 16;
        default: return 0;
    }
}
}  // namespace

QDateTime fromUaTime(qint64 ticks) {
    // Ticks of zero or below, and ticks at or past MaxTicks, give a null QDateTime, which callers
    // treat as "no time".
    if (ticks <= 0 || ticks >= MaxTicks) return QDateTime();
    // Integer division drops the sub-millisecond part. For example, 116444736000000000 ticks give
    // 11644473600000 ms, and minus EpochDifferenceMs that is 0, which is 1970-01-01T00:00:00Z.
    return QDateTime::fromMSecsSinceEpoch(ticks / 10000 - EpochDifferenceMs, Qt::UTC);
}

qint64 toUaTime(const QDateTime& t) {
    if (!t.isValid()) return 0;
    const qint64 ms = t.toMSecsSinceEpoch() + EpochDifferenceMs;
    // Times at or before 1601 clamp to 0, which fromUaTime() reads back as absent. Otherwise
    // milliseconds survive a round trip exactly.
    return ms <= 0 ? 0 : ms * 10000;
}

// --- NodeId text ---

QString NodeId::toString() const {
    // Namespace 0 has no prefix, so a numeric id 85 prints as "i=85" and the same id in namespace
    // 2 prints as "ns=2;i=85".
    QString r = ns ? QStringLiteral("ns=%1;").arg(ns) : QString();
    switch (kind) {
        case Numeric: return r + QStringLiteral("i=") + QString::number(numeric);
        case String: return r + QStringLiteral("s=") + text;
        // The stored bytes are RFC 4122 (big-endian) order, printed hyphenated without braces,
        // which is the text parse() turns back into the same bytes.
        case Guid: return r + QStringLiteral("g=") + QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
        case Opaque: return r + QStringLiteral("b=") + QString::fromLatin1(bytes.toBase64());
    }
    // Reached only for a kind outside the enum, and gives the namespace prefix alone.
    return r;
}

// Builds into a local and assigns *out only on success, so *out is untouched on failure. A null
// out just checks the text.
bool NodeId::parse(const QString& text, NodeId* out) {
    NodeId n;
    QStringView rest(text);
    if (rest.startsWith(u"ns=")) {
        const qsizetype semi = rest.indexOf(u';');
        // A namespace prefix without ';' is rejected. So are a number that does not parse or one
        // above 65535, since ns is 16-bit.
        if (semi < 0) return false;
        bool ok = false;
        const uint ns = rest.mid(3, semi - 3).toUInt(&ok);
        if (!ok || ns > 65535) return false;
        n.ns = static_cast<quint16>(ns);
        rest = rest.mid(semi + 1);
    }
    // At least a kind letter and '=' must follow. For s= an empty body is accepted as an empty
    // string, while i= with an empty body fails in toUInt.
    if (rest.size() < 2 || rest.at(1) != u'=') return false;
    const QChar k = rest.at(0);
    const QStringView body = rest.mid(2);
    if (k == u'i') {
        bool ok = false;
        // kind stays Numeric by default. toUInt rejects signs and anything past 32 bits.
        n.numeric = body.toUInt(&ok);
        if (!ok) return false;
    } else if (k == u's') {
        n.kind = String;
        n.text = body.toString();
    } else if (k == u'g') {
        const QUuid u(body.toString());
        // Text QUuid cannot parse gives a null uuid and is rejected here.
        if (u.isNull()) return false;
        n.kind = Guid;
        n.bytes = u.toRfc4122();
    } else if (k == u'b') {
        n.kind = Opaque;
        auto r = QByteArray::fromBase64Encoding(body.toLatin1());
        // Invalid base64 gives a result that tests false, and the parse fails.
        if (!r) return false;
        n.bytes = *r;
    } else {
        return false;
    }
    if (out) *out = n;
    return true;
}

// --- Writer ---

void UaWriter::u16(quint16 v) {
    char b[2];
    // qToLittleEndian writes into a local buffer first, so the byte order on the wire is the same
    // on any host.
    qToLittleEndian(v, b);
    buf_.append(b, 2);
}
void UaWriter::u32(quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    buf_.append(b, 4);
}
void UaWriter::u64(quint64 v) {
    char b[8];
    qToLittleEndian(v, b);
    buf_.append(b, 8);
}
void UaWriter::f32(float v) {
    quint32 bits;
    // memcpy copies the IEEE bit pattern without breaking aliasing rules, and u32 then writes it
    // little-endian.
    std::memcpy(&bits, &v, 4);
    u32(bits);
}
void UaWriter::f64(double v) {
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    u64(bits);
}
void UaWriter::string(const QString& s) {
    // A null QString encodes as length -1, while an empty non-null one encodes as length 0.
    // UaReader::string() keeps the same distinction.
    if (s.isNull()) return i32(-1);
    const QByteArray u = s.toUtf8();
    // The length counts UTF-8 bytes, not QChars: "é" writes length 2.
    i32(static_cast<qint32>(u.size()));
    buf_.append(u);
}
void UaWriter::byteString(const QByteArray& b, bool null) {
    // QByteArray null-ness is not consulted, so the caller picks the -1 form explicitly.
    if (null) return i32(-1);
    i32(static_cast<qint32>(b.size()));
    buf_.append(b);
}
void UaWriter::dateTime(const QDateTime& t) { i64(toUaTime(t)); }
// Overwrites 4 bytes already in the buffer, used to fill in a message length after the rest is
// appended. at must leave at least 4 bytes before the end.
void UaWriter::patchU32(qsizetype at, quint32 v) { qToLittleEndian(v, buf_.data() + at); }

void UaWriter::nodeId(const NodeId& n) {
    // Numeric ids take the smallest form that fits. i=85 in namespace 0 gives 00 55. Namespace 2
    // with id 1000 gives 01 02 E8 03. Namespace 2 with id 70000 gives 02 02 00 70 11 01 00.
    switch (n.kind) {
        case NodeId::Numeric:
            if (n.ns == 0 && n.numeric <= 255) {
                u8(0);
                u8(static_cast<quint8>(n.numeric));
            } else if (n.ns <= 255 && n.numeric <= 65535) {
                u8(1);
                u8(static_cast<quint8>(n.ns));
                u16(static_cast<quint16>(n.numeric));
            } else {
                u8(2);
                u16(n.ns);
                u32(n.numeric);
            }
            return;
        case NodeId::String:
            u8(3);
            u16(n.ns);
            string(n.text);
            return;
        case NodeId::Guid:
            u8(4);
            u16(n.ns);
            // A Guid id without exactly 16 bytes still writes a 16-byte field, so everything after
            // it stays aligned.
            if (n.bytes.size() == 16) {
                // Data1..3 little-endian, Data4 as is; QUuid's RFC 4122 bytes are big-endian.
                const QUuid g = QUuid::fromRfc4122(n.bytes);
                u32(g.data1);
                u16(g.data2);
                u16(g.data3);
                buf_.append(reinterpret_cast<const char*>(g.data4), 8);
            } else {
                buf_.append(QByteArray(16, '\0'));
            }
            return;
        case NodeId::Opaque:
            u8(5);
            u16(n.ns);
            byteString(n.bytes);
            return;
    }
}

void UaWriter::qualifiedName(const QualifiedName& q) {
    u16(q.ns);
    string(q.name);
}

void UaWriter::localizedText(const LocalizedText& t) {
    // Bit 1 is set only for a non-empty locale and bit 2 only for a non-null text, so an empty but
    // non-null text is still sent, with length 0. UaReader::localizedText() reads the same bits.
    quint8 mask = (t.locale.isEmpty() ? 0 : 1) | (t.text.isNull() ? 0 : 2);
    u8(mask);
    if (mask & 1) string(t.locale);
    if (mask & 2) string(t.text);
}

void UaWriter::extensionObject(const ExtensionObject& e) {
    nodeId(e.typeId);
    u8(e.encoding);
    // Encoding 0 has no body. Any other encoding byte is followed by the body as a length-prefixed
    // byte string.
    if (e.encoding) byteString(e.body);
}

void UaWriter::scalar(BuiltIn t, const Variant::Scalar& s) {
    // Integers may be held as either qint64 or quint64. asI and asU accept both, so a UInt16
    // stored as qint64 still writes. Any other alternative, such as a bool given for Int32, makes
    // std::get throw std::bad_variant_access.
    auto asI = [&] { return std::holds_alternative<qint64>(s) ? std::get<qint64>(s) : static_cast<qint64>(std::get<quint64>(s)); };
    auto asU = [&] { return std::holds_alternative<quint64>(s) ? std::get<quint64>(s) : static_cast<quint64>(std::get<qint64>(s)); };
    switch (t) {
        case BuiltIn::Boolean: return boolean(std::get<bool>(s));
        // Narrowing goes through the signed type and then the unsigned one, keeping two's
        // complement: -1 as SByte writes 0xFF.
        case BuiltIn::SByte: return u8(static_cast<quint8>(static_cast<qint8>(asI())));
        case BuiltIn::Byte: return u8(static_cast<quint8>(asU()));
        case BuiltIn::Int16: return u16(static_cast<quint16>(static_cast<qint16>(asI())));
        case BuiltIn::UInt16: return u16(static_cast<quint16>(asU()));
        case BuiltIn::Int32: return i32(static_cast<qint32>(asI()));
        case BuiltIn::UInt32: return u32(static_cast<quint32>(asU()));
        case BuiltIn::Int64: return i64(asI());
        case BuiltIn::UInt64: return u64(asU());
        // Float elements are held as double and narrowed only here.
        case BuiltIn::Float: return f32(static_cast<float>(std::get<double>(s)));
        case BuiltIn::Double: return f64(std::get<double>(s));
        case BuiltIn::String:
        case BuiltIn::XmlElement: return string(std::get<QString>(s));
        case BuiltIn::DateTime: return dateTime(std::get<QDateTime>(s));
        case BuiltIn::ByteString: return byteString(std::get<QByteArray>(s));
        case BuiltIn::NodeId: return nodeId(std::get<NodeId>(s));
        case BuiltIn::StatusCode: return u32(std::get<quint32>(s));
        case BuiltIn::QualifiedName: return qualifiedName(std::get<QualifiedName>(s));
        case BuiltIn::LocalizedText: return localizedText(std::get<LocalizedText>(s));
        // Null, Guid, ExpandedNodeId, ExtensionObject, DataValue, Variant and DiagnosticInfo all
        // land here and throw, even though this is the writer.
        default: throw UaDecodeError("type not writable in a variant");
    }
}

void UaWriter::variant(const Variant& v) {
    // A Null variant is the single mask byte 0, with no body.
    if (v.type == BuiltIn::Null) return u8(0);
    // 0x80 marks an array. The dimensions bit 0x40 is never written, so arrays always go out flat.
    u8(static_cast<quint8>(v.type) | (v.isArray ? 0x80 : 0));
    if (v.isArray) arrayLength(v.values.size());
    // Writes every element in values; for a scalar that has to be exactly one.
    for (const auto& s : v.values) scalar(v.type, s);
}

void UaWriter::dataValue(const DataValue& d) {
    quint8 mask = d.hasValue ? 1 : 0;
    // A status of 0 (Good) is left out, and so is an invalid source time. A server timestamp is
    // never written.
    if (d.status) mask |= 2;
    if (d.sourceTimestamp.isValid()) mask |= 4;
    u8(mask);
    if (mask & 1) variant(d.value);
    if (mask & 2) u32(d.status);
    if (mask & 4) dateTime(d.sourceTimestamp);
}

// --- Reader ---

void UaReader::need(qsizetype n) const {
    // Negative counts from the wire fail here. Comparing with remaining() keeps a reader made by
    // part() inside its own end_, even where the array goes on.
    if (n < 0 || n > remaining()) throw UaDecodeError("message truncated");
}
void UaReader::skip(qsizetype n) {
    need(n);
    pos_ += n;
}
UaReader UaReader::part(qsizetype at, qsizetype size) {
    // size is checked against end_ - at rather than adding at + size, which could overflow.
    // budget() gives the parent's own budget or its shared pointer, so parts of parts all charge
    // one budget.
    if (at < 0 || size < 0 || at > end_ || size > end_ - at) throw UaDecodeError("part outside its message");
    UaReader r(d_, at);
    r.end_ = at + size;
    r.budget_ = &budget();
    return r;
}
quint8 UaReader::u8() {
    need(1);
    return static_cast<quint8>(d_.at(pos_++));
}
quint16 UaReader::u16() {
    need(2);
    const quint16 v = qFromLittleEndian<quint16>(d_.constData() + pos_);
    pos_ += 2;
    return v;
}
quint32 UaReader::u32() {
    need(4);
    const quint32 v = qFromLittleEndian<quint32>(d_.constData() + pos_);
    pos_ += 4;
    return v;
}
quint64 UaReader::u64() {
    need(8);
    const quint64 v = qFromLittleEndian<quint64>(d_.constData() + pos_);
    pos_ += 8;
    return v;
}
float UaReader::f32() {
    const quint32 bits = u32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
double UaReader::f64() {
    const quint64 bits = u64();
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}
QString UaReader::string() {
    const qint32 n = i32();
    // Any negative length means null. Outside values textLimit_ is -1, so no length is too long
    // there.
    if (n < 0) return QString();
    if (textLimit_ >= 0 && n > textLimit_) {
        // An over-limit string is skipped, not copied. Its length is kept in longestPast_, and an
        // empty non-null string is returned. For example, with the value limit of 1000000, a
        // 2000000-byte string leaves longestPast_ at 2000000, which readElements() reports as
        // Limit::Bytes.
        skip(n);
        longestPast_ = std::max<qint64>(longestPast_, n);
        return QString(QLatin1String(""));
    }
    need(n);
    const QString s = QString::fromUtf8(d_.constData() + pos_, n);
    pos_ += n;
    // A present string, even one of length 0, always comes back non-null, so only length -1 reads
    // as null.
    return s.isNull() ? QString(QLatin1String("")) : s;
}
QByteArray UaReader::byteString() {
    const qint32 n = i32();
    if (n < 0) return QByteArray();
    if (textLimit_ >= 0 && n > textLimit_) {
        skip(n);
        longestPast_ = std::max<qint64>(longestPast_, n);
        // Unlike string(), an over-limit byte string comes back null.
        return QByteArray();
    }
    need(n);
    QByteArray b(d_.constData() + pos_, n);
    pos_ += n;
    return b;
}
QDateTime UaReader::dateTime() { return fromUaTime(i64()); }

qint32 UaReader::arrayLength(qsizetype minElementSize) {
    const qint32 n = i32();
    // Any negative count, null or not, reads as an empty array.
    if (n < 0) return 0;
    // The product is taken in 64 bits, so it cannot overflow. For example, a count of 1000000 with
    // minElementSize 4 and 100 bytes left throws before anything is allocated.
    if (static_cast<qint64>(n) * std::max<qsizetype>(minElementSize, 1) > remaining())
        throw UaDecodeError("array longer than its message");
    return n;
}

NodeId UaReader::nodeIdBody(quint8 enc) {
    NodeId n;
    // The node id forms 0 to 5, the inverse of UaWriter::nodeId().
    switch (enc) {
        case 0: n.numeric = u8(); break;
        case 1: n.ns = u8(); n.numeric = u16(); break;
        case 2: n.ns = u16(); n.numeric = u32(); break;
        case 3: n.ns = u16(); n.kind = NodeId::String; n.text = string(); break;
        case 4: {
            n.ns = u16();
            n.kind = NodeId::Guid;
            const quint32 d1 = u32();
            const quint16 d2 = u16();
            const quint16 d3 = u16();
            need(8);
            uchar d4[8];
            std::memcpy(d4, d_.constData() + pos_, 8);
            pos_ += 8;
            // On the wire Data1 to Data3 are little-endian and Data4 is raw. The fields are
            // rebuilt into a QUuid and stored as RFC 4122 bytes, the order toString() and parse()
            // use.
            n.bytes = QUuid(d1, d2, d3, d4[0], d4[1], d4[2], d4[3], d4[4], d4[5], d4[6], d4[7]).toRfc4122();
            break;
        }
        case 5: n.ns = u16(); n.kind = NodeId::Opaque; n.bytes = byteString(); break;
        default: throw UaDecodeError("unknown node id encoding");
    }
    return n;
}

NodeId UaReader::nodeId() {
    const quint8 enc = u8();
    // 0x80 (namespace URI) and 0x40 (server index) are allowed only in expandedNodeId().
    if (enc & 0xC0) throw UaDecodeError("unexpected expanded node id");
    return nodeIdBody(enc);
}

NodeId UaReader::expandedNodeId() {
    const quint8 enc = u8();
    // Only the low six bits choose the body form. The URI comes before the server index on the
    // wire, so these two reads must stay in this order.
    NodeId n = nodeIdBody(enc & 0x3F);
    if (enc & 0x80) string();  // namespace URI
    if (enc & 0x40) u32();     // server index
    return n;
}

QualifiedName UaReader::qualifiedName() {
    QualifiedName q;
    q.ns = u16();
    q.name = string();
    return q;
}

LocalizedText UaReader::localizedText() {
    LocalizedText t;
    const quint8 mask = u8();
    if (mask & 1) t.locale = string();
    if (mask & 2) t.text = string();
    return t;
}

ExtensionObject UaReader::extensionObject() {
    ExtensionObject e;
    e.typeId = nodeId();
    e.encoding = u8();
    // The body goes through byteString(), so inside a value it is held to textLimit_ like any
    // string.
    if (e.encoding == 1 || e.encoding == 2)
        e.body = byteString();
    else if (e.encoding != 0)
        throw UaDecodeError("unknown extension object encoding");
    return e;
}

ExtensionObjectRef UaReader::extensionObjectRef() {
    ExtensionObjectRef e;
    e.typeId = nodeId();
    e.encoding = u8();
    if (e.encoding == 1 || e.encoding == 2) {
        // A negative size counts as 0. at is the body's offset in this reader's array, for a later
        // part(at, size), and skip() throws if the body runs past the end.
        e.size = std::max(i32(), 0);
        e.at = pos_;
        skip(e.size);
    } else if (e.encoding != 0) {
        throw UaDecodeError("unknown extension object encoding");
    }
    return e;
}

Variant::Scalar UaReader::scalar(BuiltIn t) {
    // Integers are widened into qint64 or quint64 by their signedness, and floats into double, the
    // same alternatives UaWriter::scalar() reads back.
    switch (t) {
        case BuiltIn::Boolean: return boolean();
        case BuiltIn::SByte: return static_cast<qint64>(static_cast<qint8>(u8()));
        case BuiltIn::Byte: return static_cast<quint64>(u8());
        case BuiltIn::Int16: return static_cast<qint64>(static_cast<qint16>(u16()));
        case BuiltIn::UInt16: return static_cast<quint64>(u16());
        case BuiltIn::Int32: return static_cast<qint64>(i32());
        case BuiltIn::UInt32: return static_cast<quint64>(u32());
        case BuiltIn::Int64: return i64();
        case BuiltIn::UInt64: return u64();
        case BuiltIn::Float: return static_cast<double>(f32());
        case BuiltIn::Double: return f64();
        case BuiltIn::String:
        case BuiltIn::XmlElement: return string();
        case BuiltIn::DateTime: return dateTime();
        case BuiltIn::Guid: {
            // Guid elements keep their 16 wire bytes as they stand, without the reordering
            // nodeIdBody() applies.
            need(16);
            QByteArray g(d_.constData() + pos_, 16);
            pos_ += 16;
            return g;
        }
        case BuiltIn::ByteString: return byteString();
        case BuiltIn::NodeId: return nodeId();
        case BuiltIn::ExpandedNodeId: return expandedNodeId();
        case BuiltIn::StatusCode: return u32();
        case BuiltIn::QualifiedName: return qualifiedName();
        case BuiltIn::LocalizedText: return localizedText();
        case BuiltIn::ExtensionObject: {
            const ExtensionObject e = extensionObject();
            return e.body;  // kept as its raw body: no structure is decoded in values
        }
        case BuiltIn::DataValue:
        case BuiltIn::Variant: {
            // Values within a value are read past: nothing of them is kept.
            const Scoped pass(textLimit_, qint64{0});
            if (t == BuiltIn::DataValue)
                dataValue();
            else
                variant();
            return std::monostate{};
        }
        case BuiltIn::DiagnosticInfo: skipDiagnosticInfo(); return std::monostate{};
        default: throw UaDecodeError("unknown built-in type in a variant");
    }
}

void UaReader::skipScalars(BuiltIn t, qint32 n) {
    // For example, 1000 Doubles are skipped as one 8000-byte step, and need() throws if fewer
    // bytes remain.
    if (const qsizetype size = fixedSize(t); size > 0) {
        skip(size * n);
        return;
    }
    // Each read and dropped at once, its strings read past.
    const Scoped pass(textLimit_, qint64{0});
    for (qint32 i = 0; i < n; ++i) scalar(t);
}

void UaReader::readElements(Variant& v, qint32 n) {
    // Nothing is kept or charged while the enclosing value is read past.
    if (textLimit_ == 0) return skipScalars(v.type, n);  // part of a value read past
    // A reference into the shared budget, so parts of one message draw down the same amount.
    qint64& left = budget();
    const qsizetype size = fixedSize(v.type);
    // Fixed-size arrays are judged before decoding. For example, with 10000000 left, 100000
    // Doubles would cost 16000000, so all 800000 bytes are skipped and omitted becomes 100000.
    if (size > 0 && n * ValueElementCost > left) {
        skip(size * n);
        v.omitted = n;
        v.omittedBy = Variant::Limit::MessageBudget;
        return;
    }
    v.values.reserve(n);
    qint64 cost = 0;
    for (qint32 i = 0; i < n; ++i) {
        const qsizetype from = pos_;
        Variant::Scalar s = scalar(v.type);
        // A fixed-size element costs ValueElementCost. A variable one adds twice the bytes it
        // took: a 10-byte String with its 4-byte length costs 160 + 28 = 188.
        cost += ValueElementCost + (size > 0 ? 0 : 2 * (pos_ - from));
        // Stops at the first element that either skipped a string or pushed the running cost past
        // what is left.
        if (longestPast_ > 0 || cost > left) {
            // Left out: the rest is read past, and nothing of the value counts against the budget.
            v.values = QVector<Variant::Scalar>();
            v.omittedBy = longestPast_ > 0 ? Variant::Limit::Bytes : Variant::Limit::MessageBudget;
            // For Bytes, omitted holds the longest skipped string's length; otherwise it holds the
            // element count.
            v.omitted = longestPast_ > 0 ? static_cast<qint32>(longestPast_) : n;
            // The remaining n - i - 1 elements are read past, so the position ends after the whole
            // array.
            skipScalars(v.type, n - i - 1);
            return;
        }
        v.values.push_back(std::move(s));
    }
    // The budget is charged only for a value kept whole.
    left -= cost;
}

Variant UaReader::variant() {
    // The depth check comes before any byte is read.
    if (++depth_ > MaxDepth) throw UaDecodeError("values nested too deep");
    Variant v;
    const quint8 mask = u8();
    const quint8 t = mask & 0x3F;
    // The array bit 0x80 and the dimensions bit 0x40 are masked off first; type ids above 25 are
    // rejected.
    if (t > 25) throw UaDecodeError("unknown built-in type in a variant");
    v.type = static_cast<BuiltIn>(t);
    v.isArray = (mask & 0x80) != 0;
    if (v.type == BuiltIn::Null) {
        // Returns early, so depth_ has to be lowered here as well.
        --depth_;
        return v;
    }
    {
        // Within the value strings over MaxValueBytes are read past (every one, in a value read past).
        const Scoped limit(textLimit_, textLimit_ >= 0 ? textLimit_ : qint64{MaxValueBytes});
        // Starts at 0 for each value and is put back afterwards, so a skipped string in one value
        // does not mark its siblings.
        const Scoped past(longestPast_, qint64{0});
        const qint32 n = v.isArray ? arrayLength(1) : 1;
        // For example, 200000 Bytes are skipped as one 200000-byte step, with omitted set to
        // 200000 and nothing allocated.
        if (n > MaxValueElements) {
            skipScalars(v.type, n);
            v.omitted = n;
            v.omittedBy = Variant::Limit::Elements;
        } else {
            readElements(v, n);
        }
    }
    if (v.isArray && (mask & 0x40)) {  // array dimensions: read and dropped (the flat list is kept)
        // The dimensions follow the elements, each an Int32, hence the minimum of 4 bytes.
        const qint32 dims = arrayLength(4);
        for (qint32 i = 0; i < dims; ++i) i32();
    }
    --depth_;
    return v;
}

DataValue UaReader::dataValue() {
    if (++depth_ > MaxDepth) throw UaDecodeError("values nested too deep");
    DataValue d;
    const quint8 mask = u8();
    if (mask & 0x01) {
        d.hasValue = true;
        d.value = variant();
    }
    if (mask & 0x02) d.status = u32();
    // The bit order is not the wire order: source picoseconds (0x10) come before the server
    // timestamp (0x08), so these reads must keep this sequence.
    if (mask & 0x04) d.sourceTimestamp = dateTime();
    if (mask & 0x10) u16();  // source picoseconds
    if (mask & 0x08) d.serverTimestamp = dateTime();
    if (mask & 0x20) u16();  // server picoseconds
    --depth_;
    return d;
}

void UaReader::skipDiagnosticInfo() {
    // Each inner diagnostic info nests one level deeper, so a chain longer than MaxDepth throws
    // instead of recursing without bound.
    if (++depth_ > MaxDepth) throw UaDecodeError("diagnostics nested too deep");
    const quint8 mask = u8();
    if (mask & 0x01) i32();  // symbolic id
    if (mask & 0x02) i32();  // namespace uri
    // 0x08 is read before 0x04 because that is their order on the wire.
    if (mask & 0x08) i32();  // locale
    if (mask & 0x04) i32();  // localized text
    if (mask & 0x10) string();  // additional info
    if (mask & 0x20) u32();  // inner status code
    if (mask & 0x40) skipDiagnosticInfo();
    --depth_;
}

}  // namespace ua
