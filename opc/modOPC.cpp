/*
 * Hands out OPC client handles from a single counter in the shared client state, throwing rather
 * than wrapping past the qint32 maximum.
 */
#include "modOPC.h"

#include <limits>

#include "AppError.h"
#include "OpcClientState.h"

qint32 NuovoHandle() {
    qint32& last = opcClientState().UltimoHandle;
    if (last == std::numeric_limits<qint32>::max()) throw AppError(AppError::Overflow, QStringLiteral("Overflow"));
    return ++last;
}
