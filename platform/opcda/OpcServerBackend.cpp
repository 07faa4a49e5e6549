#include "OpcServerBackend.h"

#include "TimerService.h"

OpcServerBackend::~OpcServerBackend() = default;

OpcReading OpcServerBackend::read(const QString& itemID) { return read(itemID, timerService().localTime()); }
