#pragma once
// How OPC UA servers appear through the OPC Data Access object model: the one table of the client.
//
//   DA                          UA
//   ServerName (Connect)        endpoint URL "opc.tcp://host:port/path", or the server's application
//                               name (or URI) as the computer's discovery server (port 4840) lists it
//   item ID                     node id text: "ns=2;s=Line1.Flow", "ns=3;i=1001", "i=2258"
//   browse organisation         hierarchical from the Objects folder: objects and folders are
//                               branches, variables leaves; names are display names
//   CanonicalDataType           data type of the variable (canonicalType), arrays with VT_ARRAY
//   AccessRights                access level bits CurrentRead (1) and CurrentWrite (2)
//   Quality                     status code (quality): Good 192, Uncertain 64, Bad 0 and sub-codes
//   TimeStamp                   source timestamp (server timestamp when absent), local time
//   failure codes, texts        status codes to the DA HRESULTs (errorCode), their names (statusName)

#include <QString>

#include "OpcVariant.h"
#include "UaBinary.h"

namespace ua {

// Status codes the client meets or reports.
namespace Status {
inline constexpr quint32 Good = 0;
inline constexpr quint32 GoodLocalOverride = 0x00960000;
inline constexpr quint32 Uncertain = 0x40000000;
inline constexpr quint32 UncertainLastUsableValue = 0x40900000;
inline constexpr quint32 UncertainNoCommunicationLastUsableValue = 0x408F0000;
inline constexpr quint32 UncertainSensorNotAccurate = 0x40930000;
inline constexpr quint32 UncertainEngineeringUnitsExceeded = 0x40940000;
inline constexpr quint32 UncertainSubNormal = 0x40950000;
inline constexpr quint32 Bad = 0x80000000;
inline constexpr quint32 BadUnexpectedError = 0x80010000;
inline constexpr quint32 BadInternalError = 0x80020000;
inline constexpr quint32 BadCommunicationError = 0x80050000;
inline constexpr quint32 BadEncodingError = 0x80060000;
inline constexpr quint32 BadDecodingError = 0x80070000;
inline constexpr quint32 BadEncodingLimitsExceeded = 0x80080000;
inline constexpr quint32 BadUnknownResponse = 0x80090000;
inline constexpr quint32 BadTimeout = 0x800A0000;
inline constexpr quint32 BadServiceUnsupported = 0x800B0000;
inline constexpr quint32 BadShutdown = 0x800C0000;
inline constexpr quint32 BadServerNotConnected = 0x800D0000;
inline constexpr quint32 BadNothingToDo = 0x800F0000;
inline constexpr quint32 BadTooManyOperations = 0x80100000;
inline constexpr quint32 BadSecurityChecksFailed = 0x80130000;
inline constexpr quint32 BadUserAccessDenied = 0x801F0000;
inline constexpr quint32 BadIdentityTokenInvalid = 0x80200000;
inline constexpr quint32 BadIdentityTokenRejected = 0x80210000;
inline constexpr quint32 BadSessionIdInvalid = 0x80250000;
inline constexpr quint32 BadSessionClosed = 0x80260000;
inline constexpr quint32 BadNoCommunication = 0x80310000;
inline constexpr quint32 BadWaitingForInitialData = 0x80320000;
inline constexpr quint32 BadNodeIdInvalid = 0x80330000;
inline constexpr quint32 BadNodeIdUnknown = 0x80340000;
inline constexpr quint32 BadAttributeIdInvalid = 0x80350000;
inline constexpr quint32 BadNotReadable = 0x803A0000;
inline constexpr quint32 BadNotWritable = 0x803B0000;
inline constexpr quint32 BadOutOfRange = 0x803C0000;
inline constexpr quint32 BadNotSupported = 0x803D0000;
inline constexpr quint32 BadNotFound = 0x803E0000;
inline constexpr quint32 BadNoSubscription = 0x80790000;
inline constexpr quint32 BadSequenceNumberUnknown = 0x807A0000;
inline constexpr quint32 BadMessageNotAvailable = 0x807B0000;
inline constexpr quint32 BadTooManyPublishRequests = 0x80780000;
inline constexpr quint32 BadTypeMismatch = 0x80740000;
inline constexpr quint32 BadTcpMessageTypeInvalid = 0x807E0000;
inline constexpr quint32 BadTcpMessageTooLarge = 0x80800000;
inline constexpr quint32 BadConfigurationError = 0x80890000;
inline constexpr quint32 BadNotConnected = 0x808A0000;
inline constexpr quint32 BadDeviceFailure = 0x808B0000;
inline constexpr quint32 BadSensorFailure = 0x808C0000;
inline constexpr quint32 BadOutOfService = 0x808D0000;
inline constexpr quint32 BadConnectionClosed = 0x80AE0000;
inline constexpr quint32 BadSecurityModeRejected = 0x80540000;
inline constexpr quint32 BadSecurityPolicyRejected = 0x80550000;
inline constexpr quint32 BadTooManySessions = 0x80560000;
inline constexpr quint32 BadSessionNotActivated = 0x80270000;
inline constexpr quint32 BadSubscriptionIdInvalid = 0x80280000;
inline constexpr quint32 BadSecureChannelIdInvalid = 0x80220000;
inline constexpr quint32 BadResourceUnavailable = 0x80040000;
inline constexpr quint32 BadServerHalted = 0x800E0000;
inline constexpr quint32 BadMonitoredItemIdInvalid = 0x80420000;
inline constexpr quint32 BadContinuationPointInvalid = 0x804A0000;
inline constexpr quint32 BadMethodInvalid = 0x80750000;
inline constexpr quint32 BadTcpEndpointUrlInvalid = 0x80830000;
inline constexpr quint32 BadRequestTooLarge = 0x80B80000;
inline constexpr quint32 BadIdentityChangeNotSupported = 0x80C60000;

inline bool isGood(quint32 s) { return (s & 0xC0000000u) == 0; }
inline bool isBad(quint32 s) { return (s & 0x80000000u) != 0; }
}  // namespace Status

// Standard node ids of namespace 0 that the client uses.
namespace Nodes {
inline constexpr quint32 ObjectsFolder = 85;
inline constexpr quint32 Server = 2253;
inline constexpr quint32 Server_GetMonitoredItems = 11492;
inline constexpr quint32 ServerStatus_StartTime = 2257;
inline constexpr quint32 ServerStatus_CurrentTime = 2258;
inline constexpr quint32 ServerStatus_State = 2259;
inline constexpr quint32 ServerStatus_ShutdownReason = 2993;
inline constexpr quint32 BuildInfo_ProductName = 2261;
inline constexpr quint32 BuildInfo_ManufacturerName = 2263;
inline constexpr quint32 BuildInfo_SoftwareVersion = 2264;
inline constexpr quint32 BuildInfo_BuildNumber = 2265;
inline constexpr quint32 HierarchicalReferences = 33;
}  // namespace Nodes

namespace Attribute {
inline constexpr quint32 NodeClass = 2;
inline constexpr quint32 Value = 13;
inline constexpr quint32 DataType = 14;
inline constexpr quint32 ValueRank = 15;
inline constexpr quint32 AccessLevel = 17;
}  // namespace Attribute

// A ReadValueId: the attribute of a node, whole, in its default encoding.
void writeReadValueId(UaWriter& w, const NodeId& node, quint32 attribute);

// The canonical (VARIANT) type of a variable from its data type node id and value rank.
qint16 canonicalType(const NodeId& dataType, qint32 valueRank);
// The built-in type that carries a data type on the wire; Null when it is not a built-in type.
BuiltIn builtInOf(const NodeId& dataType);
// Access rights (1 read, 2 write, 3 both) from an access level.
qint32 accessRights(quint8 accessLevel);
// The DA quality of a status code.
qint32 quality(quint32 status);
// The DA failure code (HRESULT) for a failed operation's status code.
qint32 errorCode(quint32 status);
// The symbolic name of a status code ("BadNodeIdUnknown"), or its hexadecimal value.
QString statusName(quint32 status);

// A received value as the object model holds it (dates in local time, a ByteString as a byte array).
OpcVariant toOpcVariant(const Variant& v);
// A value to write, converted to the variable's built-in type (Null: keep the value's own type).
// False when it does not convert or does not fit; *code then holds the DA failure code.
bool fromOpcVariant(const OpcVariant& value, BuiltIn target, bool array, Variant* out, qint32* code);

}  // namespace ua
