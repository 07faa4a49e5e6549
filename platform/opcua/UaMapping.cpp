/*
 * Translates between OPC UA values, data types and status codes and the DA object model's VARIANT
 * types, qualities and failure codes, without any mutable state. Two constant tables drive the
 * lookups. TypeTable maps namespace-0 data type ids to a built-in wire type and a VARIANT type,
 * and serves canonicalType, builtInOf and vtOf. StatusTable maps a status code with its low 16
 * info bits cleared to a name, a quality and an HRESULT, and serves quality, errorCode and
 * statusName. toOpcVariant converts received values element by element through scalarToOpc, and
 * fromOpcVariant converts values to write through naturalType and convertScalar, stopping at the
 * first element that fails.
 */
#include "UaMapping.h"

#include <cmath>
#include <limits>

#include "OpcErrors.h"

namespace ua {

using namespace VarType;

// Writes the ReadValueId fields in wire order: node id, attribute id, an empty index range and a
// qualified name in namespace 0 with an empty name. The empty range and empty name give the whole
// attribute in its default encoding, as the header states.
void writeReadValueId(UaWriter& w, const NodeId& node, quint32 attribute) {
    w.nodeId(node);
    w.u32(attribute);
    w.string(QString());  // index range
    w.qualifiedName(QualifiedName{0, QString()});
}

namespace {
// Data types of namespace 0 that are built-in types or plain subtypes of one.
struct TypeRow {
    // Numeric data type id in namespace 0, the built-in type that carries it on the wire, and the
    // VARIANT type reported as its canonical type.
    quint32 dataType;
    BuiltIn builtIn;
    qint16 vt;
};
// Searched linearly and the first match wins. Several data types share a built-in (Duration 290 is
// carried as Double), so vtOf, which searches by built-in, finds row 11 for Double and returns
// VT_R8. Guid, NodeId, QualifiedName and LocalizedText are shown as text (VT_BSTR). ByteString's
// VARIANT type already carries VT_ARRAY.
constexpr TypeRow TypeTable[] = {
    {1, BuiltIn::Boolean, VT_BOOL},     {2, BuiltIn::SByte, VT_I1},       {3, BuiltIn::Byte, VT_UI1},
    {4, BuiltIn::Int16, VT_I2},         {5, BuiltIn::UInt16, VT_UI2},     {6, BuiltIn::Int32, VT_I4},
    {7, BuiltIn::UInt32, VT_UI4},       {8, BuiltIn::Int64, VT_I8},       {9, BuiltIn::UInt64, VT_UI8},
    {10, BuiltIn::Float, VT_R4},        {11, BuiltIn::Double, VT_R8},     {12, BuiltIn::String, VT_BSTR},
    {13, BuiltIn::DateTime, VT_DATE},   {14, BuiltIn::Guid, VT_BSTR},     {15, BuiltIn::ByteString, VT_ARRAY | VT_UI1},
    {16, BuiltIn::XmlElement, VT_BSTR}, {17, BuiltIn::NodeId, VT_BSTR},   {19, BuiltIn::StatusCode, VT_UI4},
    {20, BuiltIn::QualifiedName, VT_BSTR}, {21, BuiltIn::LocalizedText, VT_BSTR},
    {290, BuiltIn::Double, VT_R8},      // Duration
    {294, BuiltIn::DateTime, VT_DATE},  // UtcTime
    {295, BuiltIn::String, VT_BSTR},    // LocaleId
    {288, BuiltIn::UInt32, VT_UI4},     // IntegerId
    {289, BuiltIn::UInt32, VT_UI4},     // Counter
    {11737, BuiltIn::UInt32, VT_UI4},   // Index
    {12878, BuiltIn::String, VT_BSTR},  // NormalizedString
    {12879, BuiltIn::String, VT_BSTR},  // DecimalString
};

// Only numeric ids in namespace 0 can match, so a server-specific data type yields nullptr, which
// callers turn into VT_VARIANT or BuiltIn::Null.
const TypeRow* rowOf(const NodeId& dataType) {
    if (dataType.ns != 0 || dataType.kind != NodeId::Numeric) return nullptr;
    for (const TypeRow& r : TypeTable)
        if (r.dataType == dataType.numeric) return &r;
    return nullptr;
}

// A quality of -1 makes quality() derive it from the severity bits, and an error of 0 makes
// errorCode() return E_FAIL.
struct StatusRow {
    quint32 code;
    const char* name;
    qint32 quality;  // -1: by severity
    qint32 error;    // 0: E_FAIL
};
// Keyed by the status code with its low 16 bits cleared. For example, BadTimeout gives quality 24
// and RPC_S_SERVER_UNAVAILABLE, and BadDeviceFailure gives quality 12 with E_FAIL.
const StatusRow StatusTable[] = {
    {Status::Good, "Good", 192, 0},
    {Status::GoodLocalOverride, "GoodLocalOverride", 216, 0},
    {Status::Uncertain, "Uncertain", 64, 0},
    {Status::UncertainLastUsableValue, "UncertainLastUsableValue", 68, 0},
    {Status::UncertainNoCommunicationLastUsableValue, "UncertainNoCommunicationLastUsableValue", 20, 0},
    {Status::UncertainSensorNotAccurate, "UncertainSensorNotAccurate", 80, 0},
    {Status::UncertainEngineeringUnitsExceeded, "UncertainEngineeringUnitsExceeded", 84, 0},
    {Status::UncertainSubNormal, "UncertainSubNormal", 88, 0},
    {Status::Bad, "Bad", 0, 0},
    {Status::BadConfigurationError, "BadConfigurationError", 4, 0},
    {Status::BadNotConnected, "BadNotConnected", 8, OpcErrors::CO_E_OBJNOTCONNECTED},
    {Status::BadServerNotConnected, "BadServerNotConnected", 8, OpcErrors::CO_E_OBJNOTCONNECTED},
    {Status::BadConnectionClosed, "BadConnectionClosed", 8, OpcErrors::CO_E_OBJNOTCONNECTED},
    {Status::BadDeviceFailure, "BadDeviceFailure", 12, 0},
    {Status::BadSensorFailure, "BadSensorFailure", 16, 0},
    {Status::BadCommunicationError, "BadCommunicationError", 24, OpcErrors::RPC_S_SERVER_UNAVAILABLE},
    {Status::BadNoCommunication, "BadNoCommunication", 24, OpcErrors::RPC_S_SERVER_UNAVAILABLE},
    {Status::BadTimeout, "BadTimeout", 24, OpcErrors::RPC_S_SERVER_UNAVAILABLE},
    {Status::BadOutOfService, "BadOutOfService", 28, 0},
    {Status::BadWaitingForInitialData, "BadWaitingForInitialData", 0, 0},
    // A node the server does not have (any more) is the DA configuration error.
    {Status::BadNodeIdUnknown, "BadNodeIdUnknown", 4, OpcErrors::OPC_E_UNKNOWNITEMID},
    {Status::BadNodeIdInvalid, "BadNodeIdInvalid", 4, OpcErrors::OPC_E_INVALIDITEMID},
    {Status::BadAttributeIdInvalid, "BadAttributeIdInvalid", -1, OpcErrors::OPC_E_INVALIDITEMID},
    {Status::BadNotWritable, "BadNotWritable", -1, OpcErrors::OPC_E_BADRIGHTS},
    {Status::BadUserAccessDenied, "BadUserAccessDenied", -1, OpcErrors::OPC_E_BADRIGHTS},
    {Status::BadNotReadable, "BadNotReadable", -1, OpcErrors::OPC_E_BADRIGHTS},
    {Status::BadTypeMismatch, "BadTypeMismatch", -1, OpcErrors::OPC_E_BADTYPE},
    {Status::BadOutOfRange, "BadOutOfRange", -1, OpcErrors::OPC_E_RANGE},
    {Status::BadUnexpectedError, "BadUnexpectedError", -1, 0},
    {Status::BadInternalError, "BadInternalError", -1, 0},
    {Status::BadEncodingError, "BadEncodingError", -1, 0},
    {Status::BadDecodingError, "BadDecodingError", -1, 0},
    {Status::BadEncodingLimitsExceeded, "BadEncodingLimitsExceeded", -1, 0},
    {Status::BadServiceUnsupported, "BadServiceUnsupported", -1, 0},
    {Status::BadShutdown, "BadShutdown", 8, OpcErrors::CO_E_OBJNOTCONNECTED},
    {Status::BadNothingToDo, "BadNothingToDo", -1, 0},
    {Status::BadTooManyOperations, "BadTooManyOperations", -1, 0},
    {Status::BadSecurityChecksFailed, "BadSecurityChecksFailed", -1, OpcErrors::E_ACCESSDENIED},
    {Status::BadIdentityTokenInvalid, "BadIdentityTokenInvalid", -1, OpcErrors::E_ACCESSDENIED},
    {Status::BadIdentityTokenRejected, "BadIdentityTokenRejected", -1, OpcErrors::E_ACCESSDENIED},
    {Status::BadSecurityModeRejected, "BadSecurityModeRejected", -1, OpcErrors::E_ACCESSDENIED},
    {Status::BadSecurityPolicyRejected, "BadSecurityPolicyRejected", -1, OpcErrors::E_ACCESSDENIED},
    {Status::BadSessionIdInvalid, "BadSessionIdInvalid", 8, OpcErrors::CO_E_OBJNOTCONNECTED},
    {Status::BadSessionClosed, "BadSessionClosed", 8, OpcErrors::CO_E_OBJNOTCONNECTED},
    {Status::BadNotSupported, "BadNotSupported", -1, 0},
    {Status::BadNotFound, "BadNotFound", -1, 0},
    {Status::BadNoSubscription, "BadNoSubscription", -1, 0},
    {Status::BadTooManyPublishRequests, "BadTooManyPublishRequests", -1, 0},
    {Status::BadSequenceNumberUnknown, "BadSequenceNumberUnknown", -1, 0},
    {Status::BadMessageNotAvailable, "BadMessageNotAvailable", -1, 0},
    {Status::BadTcpMessageTypeInvalid, "BadTcpMessageTypeInvalid", -1, 0},
    {Status::BadTcpMessageTooLarge, "BadTcpMessageTooLarge", -1, 0},
    {Status::BadTooManySessions, "BadTooManySessions", -1, OpcErrors::RPC_S_SERVER_UNAVAILABLE},
    {Status::BadSessionNotActivated, "BadSessionNotActivated", 8, OpcErrors::CO_E_OBJNOTCONNECTED},
    {Status::BadSubscriptionIdInvalid, "BadSubscriptionIdInvalid", -1, 0},
    {Status::BadSecureChannelIdInvalid, "BadSecureChannelIdInvalid", 8, OpcErrors::CO_E_OBJNOTCONNECTED},
    {Status::BadResourceUnavailable, "BadResourceUnavailable", -1, 0},
    {Status::BadServerHalted, "BadServerHalted", 8, OpcErrors::CO_E_OBJNOTCONNECTED},
    {Status::BadMonitoredItemIdInvalid, "BadMonitoredItemIdInvalid", -1, 0},
    {Status::BadContinuationPointInvalid, "BadContinuationPointInvalid", -1, 0},
    {Status::BadMethodInvalid, "BadMethodInvalid", -1, 0},
    {Status::BadTcpEndpointUrlInvalid, "BadTcpEndpointUrlInvalid", -1, OpcErrors::E_FAIL},
    {Status::BadRequestTooLarge, "BadRequestTooLarge", -1, OpcErrors::E_INVALIDARG},
    {Status::BadIdentityChangeNotSupported, "BadIdentityChangeNotSupported", -1, OpcErrors::E_ACCESSDENIED},
};

// Expects a code that is already masked with 0xFFFF0000; every caller in this file masks before
// calling, because a code still carrying info bits would match no row.
const StatusRow* statusRow(quint32 code) {
    for (const StatusRow& r : StatusTable)
        if (r.code == code) return &r;
    return nullptr;
}
}  // namespace

// Examples: Int32 (6) with rank -1 gives VT_I4, and with rank 1 gives VT_I4 | VT_ARRAY. An unknown
// type with rank 0 gives VT_VARIANT | VT_ARRAY. Ranks -2 and -3 stay scalar. ByteString is already
// an array type, so no array bit is added to it.
qint16 canonicalType(const NodeId& dataType, qint32 valueRank) {
    const TypeRow* r = rowOf(dataType);
    qint16 vt = r ? r->vt : VT_VARIANT;
    // Value ranks: -1 scalar, 0 one or more dimensions, >= 1 that many; -2, -3 any or scalar-or-1D.
    if (valueRank >= 0 && (vt & VT_ARRAY) == 0) vt = static_cast<qint16>(vt | VT_ARRAY);
    return vt;
}

BuiltIn builtInOf(const NodeId& dataType) {
    const TypeRow* r = rowOf(dataType);
    return r ? r->builtIn : BuiltIn::Null;
}

// Keeps only bits 0 and 1, so an access level of 0x07 gives 3 and 0x04 gives 0.
qint32 accessRights(quint8 accessLevel) { return accessLevel & 3; }

// Checked in order: a table row with a quality of 0 or more, then the Bad bit (0), then the
// Uncertain bit (64), otherwise 192. For example, 0x00960400 is masked to GoodLocalOverride and
// gives 216, while 0x80AB0000 has no row and gives 0 by severity.
qint32 quality(quint32 status) {
    const quint32 code = status & 0xFFFF0000u;  // info bits do not change the quality
    if (const StatusRow* r = statusRow(code); r && r->quality >= 0) return r->quality;
    if (Status::isBad(code)) return 0;
    if ((code & 0x40000000u) != 0) return 64;
    return 192;
}

// A row whose error is 0, and any code with no row, gives E_FAIL. For example, BadNodeIdUnknown
// gives OPC_E_UNKNOWNITEMID and BadDeviceFailure gives E_FAIL.
qint32 errorCode(quint32 status) {
    const quint32 code = status & 0xFFFF0000u;
    if (const StatusRow* r = statusRow(code); r && r->error != 0) return r->error;
    return OpcErrors::E_FAIL;
}

// An unknown code becomes "0x" plus 8 upper-case hex digits, for example 0x80AB0000. toUpper also
// turns the prefix into "0X", and replace restores it. The lookup masks, so info bits are dropped
// from known names.
QString statusName(quint32 status) {
    if (const StatusRow* r = statusRow(status & 0xFFFF0000u)) return QString::fromLatin1(r->name);
    return QStringLiteral("0x%1").arg(status, 8, 16, QLatin1Char('0')).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

namespace {
// Precondition: the scalar holds the alternative that matches t, or std::get throws
// std::bad_variant_access. Signed integers are read as qint64, unsigned ones as quint64, and Float
// as double, then narrowed by static_cast. An invalid DateTime gives an empty OpcVariant. A Guid
// becomes lower-case hex text. Types without a case also give an empty OpcVariant.
OpcVariant scalarToOpc(BuiltIn t, const Variant::Scalar& s) {
    switch (t) {
        case BuiltIn::Boolean: return OpcVariant::boolean(std::get<bool>(s));
        case BuiltIn::SByte: return OpcVariant::i1(static_cast<qint8>(std::get<qint64>(s)));
        case BuiltIn::Byte: return OpcVariant::ui1(static_cast<quint8>(std::get<quint64>(s)));
        case BuiltIn::Int16: return OpcVariant::i2(static_cast<qint16>(std::get<qint64>(s)));
        case BuiltIn::UInt16: return OpcVariant::ui2(static_cast<quint16>(std::get<quint64>(s)));
        case BuiltIn::Int32: return OpcVariant::i4(static_cast<qint32>(std::get<qint64>(s)));
        case BuiltIn::UInt32: return OpcVariant::ui4(static_cast<quint32>(std::get<quint64>(s)));
        case BuiltIn::Int64: return OpcVariant::i8(std::get<qint64>(s));
        case BuiltIn::UInt64: return OpcVariant::ui8(std::get<quint64>(s));
        case BuiltIn::Float: return OpcVariant::r4(static_cast<float>(std::get<double>(s)));
        case BuiltIn::Double: return OpcVariant::r8(std::get<double>(s));
        case BuiltIn::String:
        case BuiltIn::XmlElement: return OpcVariant::bstr(std::get<QString>(s));
        case BuiltIn::DateTime: {
            const QDateTime& t = std::get<QDateTime>(s);
            return t.isValid() ? OpcVariant::date(t.toLocalTime()) : OpcVariant();
        }
        case BuiltIn::StatusCode: return OpcVariant::ui4(std::get<quint32>(s));
        case BuiltIn::LocalizedText: return OpcVariant::bstr(std::get<LocalizedText>(s).text);
        case BuiltIn::QualifiedName: return OpcVariant::bstr(std::get<QualifiedName>(s).name);
        case BuiltIn::NodeId:
        case BuiltIn::ExpandedNodeId: return OpcVariant::bstr(std::get<NodeId>(s).toString());
        case BuiltIn::Guid: {
            const QByteArray& b = std::get<QByteArray>(s);
            return OpcVariant::bstr(QString::fromLatin1(b.toHex()));
        }
        case BuiltIn::ByteString: return OpcVariant::byteArray(std::get<QByteArray>(s), 0);
        default: return OpcVariant();
    }
}

// Returns the first row with that built-in; a built-in with no row gives VT_VARIANT.
qint16 vtOf(BuiltIn t) {
    for (const TypeRow& r : TypeTable)
        if (r.builtIn == t) return r.vt;
    return VT_VARIANT;
}
}  // namespace

// A null or empty value gives an empty array of the element type when isArray is set, otherwise an
// empty OpcVariant. A scalar uses only the first value. For arrays whose element type already
// carries VT_ARRAY (ByteString), the element type becomes VT_VARIANT, so each element is its own
// byte array. A Double array, by contrast, becomes a VT_R8 array.
OpcVariant toOpcVariant(const Variant& v) {
    if (v.isNull() || v.values.isEmpty()) return v.isArray ? OpcVariant::array(vtOf(v.type), {}, 0) : OpcVariant();
    if (!v.isArray) return scalarToOpc(v.type, v.values.first());
    QVector<OpcVariant> elements;
    elements.reserve(v.values.size());
    for (const auto& s : v.values) elements << scalarToOpc(v.type, s);
    const qint16 vt = vtOf(v.type);
    return OpcVariant::array((vt & VT_ARRAY) ? VT_VARIANT : vt, elements, 0);
}

namespace {
// VT_ARRAY is masked off, so an array yields its element type. VT_INT and VT_UINT map to the
// 32-bit types. Any other VARIANT type gives Null, which fromOpcVariant rejects.
BuiltIn naturalType(const OpcVariant& v) {
    switch (v.vt() & ~VT_ARRAY) {
        case VT_BOOL: return BuiltIn::Boolean;
        case VT_I1: return BuiltIn::SByte;
        case VT_UI1: return BuiltIn::Byte;
        case VT_I2: return BuiltIn::Int16;
        case VT_UI2: return BuiltIn::UInt16;
        case VT_I4:
        case VT_INT: return BuiltIn::Int32;
        case VT_UI4:
        case VT_UINT: return BuiltIn::UInt32;
        case VT_I8: return BuiltIn::Int64;
        case VT_UI8: return BuiltIn::UInt64;
        case VT_R4: return BuiltIn::Float;
        case VT_R8: return BuiltIn::Double;
        case VT_DATE: return BuiltIn::DateTime;
        case VT_BSTR: return BuiltIn::String;
        default: return BuiltIn::Null;
    }
}

// On success, sets *out and returns true. On failure, sets *code to OPC_E_RANGE for a number that
// does not fit, or to OPC_E_BADTYPE for an unsupported target or a conversion that throws.
// Integers are stored as qint64 or quint64, matching what scalarToOpc reads back.
bool convertScalar(const OpcVariant& in, BuiltIn target, Variant::Scalar* out, qint32* code) {
    // For SByte, an input of 200 exceeds 127 and fails with OPC_E_RANGE.
    auto ranged = [&](qint64 lo, qint64 hi) -> bool {
        const qint64 v = in.toInt64();
        if (v < lo || v > hi) {
            *code = OpcErrors::OPC_E_RANGE;
            return false;
        }
        *out = v;
        return true;
    };
    // Negative values are rejected before the cast to unsigned, so -1 for Byte fails instead of
    // wrapping to a large value.
    auto unsignedRanged = [&](quint64 hi) -> bool {
        const qint64 v = in.toInt64();
        if (v < 0 || static_cast<quint64>(v) > hi) {
            *code = OpcErrors::OPC_E_RANGE;
            return false;
        }
        *out = static_cast<quint64>(v);
        return true;
    };
    try {
        switch (target) {
            case BuiltIn::Boolean: *out = in.toBool(); return true;
            case BuiltIn::SByte: return ranged(-128, 127);
            case BuiltIn::Byte: return unsignedRanged(255);
            case BuiltIn::Int16: return ranged(-32768, 32767);
            case BuiltIn::UInt16: return unsignedRanged(65535);
            case BuiltIn::Int32: return ranged(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
            case BuiltIn::UInt32: return unsignedRanged(std::numeric_limits<quint32>::max());
            case BuiltIn::Int64: *out = in.toInt64(); return true;
            // The limit is qint64's maximum because the value is read through toInt64, which
            // cannot carry anything larger.
            case BuiltIn::UInt64: return unsignedRanged(static_cast<quint64>(std::numeric_limits<qint64>::max()));
            case BuiltIn::Float: {
                const double d = in.toDouble();
                // Only finite magnitudes above float's maximum are out of range (1e39 fails);
                // infinities and NaN pass. The value is kept as double, the alternative
                // scalarToOpc reads for Float.
                if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
                    *code = OpcErrors::OPC_E_RANGE;
                    return false;
                }
                *out = d;
                return true;
            }
            case BuiltIn::Double: *out = in.toDouble(); return true;
            case BuiltIn::String: *out = in.toText(); return true;
            // Stored in UTC, whereas toOpcVariant hands out local time.
            case BuiltIn::DateTime: *out = in.toDateTime().toUTC(); return true;
            // The text is stored with an empty locale.
            case BuiltIn::LocalizedText: *out = LocalizedText{QString(), in.toText()}; return true;
            default: break;
        }
    } catch (const std::exception&) {
    }
    *code = OpcErrors::OPC_E_BADTYPE;
    return false;
}
}  // namespace

// A Null target takes the value's natural type. The array flag must match the value's shape, or
// the call fails with OPC_E_BADTYPE. *out is assigned only when every element converts. On
// failure, *code holds the first element's error. An empty array succeeds with no values. For
// example, a VT_R8 array {1.5, 2.5} with target Float gives two double scalars.
bool fromOpcVariant(const OpcVariant& value, BuiltIn target, bool array, Variant* out, qint32* code) {
    if (target == BuiltIn::Null) target = naturalType(value);
    if (target == BuiltIn::Null) {
        *code = OpcErrors::OPC_E_BADTYPE;
        return false;
    }
    Variant v;
    v.type = target;
    v.isArray = array;
    if (array != value.isArray()) {
        *code = OpcErrors::OPC_E_BADTYPE;
        return false;
    }
    // A scalar is wrapped as a one-element list, so the same loop handles both shapes.
    const QVector<OpcVariant> elements = array ? value.elements() : QVector<OpcVariant>{value};
    for (const OpcVariant& e : elements) {
        Variant::Scalar s;
        if (!convertScalar(e, target, &s, code)) return false;
        v.values.push_back(s);
    }
    *out = v;
    return true;
}

}  // namespace ua
