#pragma once
// Error codes that OPC DA servers and the Automation layer report, as signed 32-bit HRESULTs,
// and their texts (what OPCServer::GetErrorString gives).

#include <QString>

namespace OpcErrors {
inline constexpr qint32 hr(quint32 v) { return static_cast<qint32>(v); }

inline constexpr qint32 S_OK = 0;
inline constexpr qint32 E_FAIL = hr(0x80004005);          // unspecified error
inline constexpr qint32 E_INVALIDARG = hr(0x80070057);
inline constexpr qint32 E_ACCESSDENIED = hr(0x80070005);
inline constexpr qint32 RPC_S_SERVER_UNAVAILABLE = hr(0x800706BA);
inline constexpr qint32 CO_E_OBJNOTCONNECTED = hr(0x800401FD);  // call on an unconnected server
inline constexpr qint32 OPC_E_INVALIDHANDLE = hr(0xC0040001);
inline constexpr qint32 OPC_E_BADTYPE = hr(0xC0040004);
inline constexpr qint32 OPC_E_BADRIGHTS = hr(0xC0040006);
inline constexpr qint32 OPC_E_UNKNOWNITEMID = hr(0xC0040007);
inline constexpr qint32 OPC_E_INVALIDITEMID = hr(0xC0040008);
inline constexpr qint32 OPC_E_RANGE = hr(0xC004000B);
inline constexpr qint32 OPC_E_DUPLICATENAME = hr(0xC004000C);

// The text of a code; an unknown code gives a generic text naming it in hexadecimal.
QString errorText(qint32 code);
// Throws AppError(code, errorText(code)).
[[noreturn]] void raise(qint32 code);
}  // namespace OpcErrors
