/*
 * Base-class defaults built on the backend's other virtual calls: the time from the timer service,
 * item lookup plus first read, and branch lookup.
 */
#include "OpcServerBackend.h"

#include "TimerService.h"

OpcSubscription::~OpcSubscription() = default;

OpcServerBackend::~OpcServerBackend() = default;

QDateTime OpcServerBackend::currentTime() const { return timerService().localTime(); }

// An unknown ID returns false without a read. A null first skips the read.
bool OpcServerBackend::describeItem(const QString& itemID, OpcItemDefinition* definition, OpcReading* first) {
    if (!findItem(itemID, definition)) return false;
    if (first) *first = read(itemID);
    return true;
}

// Matches a name against the list that branches returns for that position.
bool OpcServerBackend::hasBranch(const QStringList& position, const QString& name) {
    return branches(position).contains(name);
}
