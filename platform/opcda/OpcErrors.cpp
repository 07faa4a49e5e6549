/*
 * Maps the known HRESULTs to fixed texts, and any other code to a generic text naming it in
 * hexadecimal. raise wraps a code and its text in an AppError.
 */
#include "OpcErrors.h"

#include "AppError.h"

namespace OpcErrors {

QString errorText(qint32 code) {
    switch (code) {
        case S_OK: return QStringLiteral("Operazione completata.");
        case E_FAIL: return QStringLiteral("Errore non specificato.");
        case E_INVALIDARG: return QStringLiteral("Parametro non valido.");
        case E_ACCESSDENIED: return QStringLiteral("Accesso negato.");
        case RPC_S_SERVER_UNAVAILABLE: return QStringLiteral("Il server RPC non è disponibile.");
        case CO_E_OBJNOTCONNECTED: return QStringLiteral("L'oggetto non è connesso al server.");
        case OPC_E_INVALIDHANDLE: return QStringLiteral("The value of the handle is invalid.");
        case OPC_E_BADTYPE: return QStringLiteral("The server cannot convert the data between the requested data type and the canonical data type.");
        case OPC_E_BADRIGHTS: return QStringLiteral("The item's access rights do not allow the operation.");
        case OPC_E_UNKNOWNITEMID: return QStringLiteral("The item is no longer available in the server address space.");
        case OPC_E_INVALIDITEMID: return QStringLiteral("The item definition doesn't conform to the server's syntax.");
        case OPC_E_RANGE: return QStringLiteral("The value was out of range.");
        case OPC_E_DUPLICATENAME: return QStringLiteral("Duplicate name not allowed.");
        default: break;
    }
    // The cast to unsigned prints negative HRESULTs as eight uppercase hex digits, e.g.
    // -2147418113 as 8000FFFF, placed between the prefix and a full stop.
    return QStringLiteral("Errore 0x") + QString::number(static_cast<quint32>(code), 16).toUpper() + u'.';
}

// Every OPC error thrown here carries the same text GetErrorString would give for its code.
void raise(qint32 code) { throw AppError(code, errorText(code)); }

}  // namespace OpcErrors
