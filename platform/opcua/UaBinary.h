#pragma once
// The OPC UA binary encoding of the built-in types, in one place. UaWriter appends little-endian
// values to a buffer; UaReader reads them back from a received message and never trusts a length
// from the wire: every string, array and nesting depth is checked against what is left, and a
// message that does not fit throws UaDecodeError.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <stdexcept>
#include <variant>

namespace ua {

struct UaDecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The most elements a received value (a variant array) may hold. Decoded, an element costs many
// times its size on the wire, so a longer array is read past without keeping any of it and the
// value comes back empty with Variant::omitted set.
inline constexpr qint32 MaxValueElements = 100000;
// The most bytes a string or byte string in a received value may hold (a scalar, each element of an
// array, the text of a localized text, the body of an extension object); a value with a longer one
// is read past and left out the same way.
inline constexpr qint32 MaxValueBytes = 1000000;
// What the values of one received message may take once decoded, all together: each scalar and
// array element counted at ValueElementCost, and its strings at twice their bytes. A value that
// would take more than is left is read past and left out the same way, so that many values, each
// within its own limits, cannot together take gigabytes.
inline constexpr qint64 MaxMessageValueCost = 64 * 1024 * 1024;
// About what one element takes decoded and held by the object model (its Variant and OpcVariant).
inline constexpr qint64 ValueElementCost = 160;

// Built-in type ids (the Variant encoding byte's low six bits).
enum class BuiltIn : quint8 {
    Null = 0, Boolean = 1, SByte = 2, Byte = 3, Int16 = 4, UInt16 = 5, Int32 = 6, UInt32 = 7,
    Int64 = 8, UInt64 = 9, Float = 10, Double = 11, String = 12, DateTime = 13, Guid = 14,
    ByteString = 15, XmlElement = 16, NodeId = 17, ExpandedNodeId = 18, StatusCode = 19,
    QualifiedName = 20, LocalizedText = 21, ExtensionObject = 22, DataValue = 23, Variant = 24,
    DiagnosticInfo = 25,
};

struct NodeId {
    quint16 ns = 0;
    enum Kind { Numeric, String, Guid, Opaque } kind = Numeric;
    quint32 numeric = 0;
    QString text;        // String
    QByteArray bytes;    // Guid (16 bytes) or Opaque
    static NodeId num(quint32 id, quint16 ns = 0) { NodeId n; n.ns = ns; n.numeric = id; return n; }
    bool isNull() const { return ns == 0 && kind == Numeric && numeric == 0; }
    bool operator==(const NodeId& o) const {
        return ns == o.ns && kind == o.kind && numeric == o.numeric && text == o.text && bytes == o.bytes;
    }
    // "ns=2;s=Line1.Flow", "i=85", "ns=1;g=...", "ns=1;b=<base64>"; ns=0 is left out.
    QString toString() const;
    // Parses the form toString() gives; false when the text is no node id.
    static bool parse(const QString& text, NodeId* out);
};

struct QualifiedName {
    quint16 ns = 0;
    QString name;
};

struct LocalizedText {
    QString locale;
    QString text;
};

struct ExtensionObject {
    NodeId typeId;
    quint8 encoding = 0;  // 0 none, 1 binary body, 2 xml body
    QByteArray body;
};

// A Variant: one built-in type, a scalar or a one-dimensional array (matrices are read as their
// flat element list). Elements are held in the widest C++ type of their kind.
struct Variant {
    using Scalar = std::variant<std::monostate, bool, qint64, quint64, double, QString, QDateTime, QByteArray,
                                NodeId, QualifiedName, LocalizedText, quint32 /*StatusCode*/>;
    // The limit a value left out passed.
    enum class Limit : quint8 { None, Elements, Bytes, MessageBudget };
    BuiltIn type = BuiltIn::Null;
    bool isArray = false;
    QVector<Scalar> values;  // one element for a scalar
    // A value left out (then `values` is empty): its elements (Elements, MessageBudget), or the
    // bytes of its string over MaxValueBytes (Bytes).
    qint32 omitted = 0;
    Limit omittedBy = Limit::None;
    bool isNull() const { return type == BuiltIn::Null; }
};

// An extension object whose body was left in its message, for UaReader::part(at, size) to read.
struct ExtensionObjectRef {
    NodeId typeId;
    quint8 encoding = 0;  // 0 none, 1 binary body, 2 xml body
    qsizetype at = 0;
    qsizetype size = 0;
};

struct DataValue {
    bool hasValue = false;
    Variant value;
    quint32 status = 0;
    QDateTime sourceTimestamp;  // UTC; invalid when absent
    QDateTime serverTimestamp;
};

class UaWriter {
public:
    QByteArray& buffer() { return buf_; }
    void u8(quint8 v) { buf_.append(static_cast<char>(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void u16(quint16 v);
    void u32(quint32 v);
    void i32(qint32 v) { u32(static_cast<quint32>(v)); }
    void u64(quint64 v);
    void i64(qint64 v) { u64(static_cast<quint64>(v)); }
    void f32(float v);
    void f64(double v);
    void string(const QString& s);           // null QString encodes as null (-1)
    void byteString(const QByteArray& b, bool null = false);
    void dateTime(const QDateTime& t);        // invalid encodes as 0
    void nodeId(const NodeId& n);
    void qualifiedName(const QualifiedName& q);
    void localizedText(const LocalizedText& t);
    void extensionObject(const ExtensionObject& e);
    void nullExtensionObject() { nodeId(NodeId()); u8(0); }
    void variant(const Variant& v);
    void dataValue(const DataValue& d);
    void arrayLength(qsizetype n) { i32(static_cast<qint32>(n)); }
    void patchU32(qsizetype at, quint32 v);

private:
    void scalar(BuiltIn t, const Variant::Scalar& s);
    QByteArray buf_;
};

// Values are read within the budget of the message (MaxMessageValueCost), which a reader made with
// part() shares with the reader it was made from.
class UaReader {
public:
    explicit UaReader(const QByteArray& data, qsizetype from = 0) : d_(data), pos_(from), end_(data.size()) {}
    qsizetype remaining() const { return end_ - pos_; }
    qsizetype position() const { return pos_; }
    bool atEnd() const { return pos_ >= end_; }
    // A reader of the `size` bytes at `at` (within this reader's bytes), on the same budget; it
    // refers to this reader, which must outlive it.
    UaReader part(qsizetype at, qsizetype size);

    quint8 u8();
    bool boolean() { return u8() != 0; }
    quint16 u16();
    quint32 u32();
    qint32 i32() { return static_cast<qint32>(u32()); }
    quint64 u64();
    qint64 i64() { return static_cast<qint64>(u64()); }
    float f32();
    double f64();
    QString string();
    QByteArray byteString();
    QDateTime dateTime();
    NodeId nodeId();
    NodeId expandedNodeId();  // namespace URI and server index are read and dropped
    QualifiedName qualifiedName();
    LocalizedText localizedText();
    ExtensionObject extensionObject();
    ExtensionObjectRef extensionObjectRef();  // the body read past, not copied
    Variant variant();
    DataValue dataValue();
    void skipDiagnosticInfo();
    // An array length: -1 (null) gives 0; a count that cannot fit in what is left (each element
    // takes at least minElementSize bytes) throws.
    qint32 arrayLength(qsizetype minElementSize = 1);
    void skip(qsizetype n);

private:
    void readElements(Variant& v, qint32 n);
    void skipScalars(BuiltIn t, qint32 n);
    void need(qsizetype n) const;
    NodeId nodeIdBody(quint8 encoding);
    Variant::Scalar scalar(BuiltIn t);
    qint64& budget() { return budget_ ? *budget_ : ownBudget_; }
    const QByteArray& d_;
    qsizetype pos_;
    qsizetype end_;
    int depth_ = 0;  // nesting of variants, diagnostic infos, data values
    qint64 ownBudget_ = MaxMessageValueCost;
    qint64* budget_ = nullptr;  // a part's: the budget of the reader it was made from
    // Strings longer than this are read past, not kept: -1 outside values, MaxValueBytes within
    // one, 0 while a value is read past. longestPast_ is the longest read past in the value.
    qint64 textLimit_ = -1;
    qint64 longestPast_ = 0;
};

// 100-ns ticks since 1601-01-01 UTC <-> QDateTime (UTC).
QDateTime fromUaTime(qint64 ticks);
qint64 toUaTime(const QDateTime& t);

}  // namespace ua
