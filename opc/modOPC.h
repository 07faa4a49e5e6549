#pragma once
// Numbers for the connection tree's node keys and the OPC client handles.

#include <QtGlobal>

// UltimoHandle + 1, stored and returned; the first call gives 1. Past 2147483647 it throws
// AppError 6 (overflow) and keeps the counter.
qint32 NuovoHandle();
