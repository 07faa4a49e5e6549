/*
 * Keeps how many operations of each kind one request may carry. take() stores the limits a Read of
 * nodes() returned and clears what refusals taught. tooMany() lowers a learnt limit after a
 * refusal. most() picks the least of the published limit, the learnt limit and the client's own
 * cap, where zero means none.
 */
#include "UaOperationLimits.h"

#include <algorithm>

#include "UaMapping.h"

using namespace ua;

namespace {
// Server/ServerCapabilities/OperationLimits, in the order of UaOperation.
constexpr quint32 LimitNodes[UaOperationLimits::Kinds] = {
    11705,  // MaxNodesPerRead
    11710,  // MaxNodesPerBrowse
    11707,  // MaxNodesPerWrite
    11709,  // MaxNodesPerMethodCall
    11714,  // MaxMonitoredItemsPerCall
};

// What the client puts in one request at most, whatever the server takes.
constexpr qsizetype OwnCaps[UaOperationLimits::Kinds] = {1000, 500, 500, 500, 500};
}  // namespace

QVector<NodeId> UaOperationLimits::nodes() {
    QVector<NodeId> nodes;
    for (quint32 id : LimitNodes) nodes << NodeId::num(id);
    return nodes;
}

void UaOperationLimits::take(const QVector<DataValue>& values) {
    published_.fill(0);
    learnt_.fill(0);
    for (int i = 0; i < Kinds && i < values.size(); ++i) {
        const DataValue& d = values.at(i);
        if (!d.hasValue || Status::isBad(d.status) || d.value.values.size() != 1) continue;
        const auto* n = std::get_if<quint64>(&d.value.values.first());
        const auto* s = std::get_if<qint64>(&d.value.values.first());
        // An unsigned number is used as it is and a positive signed one is converted. Anything
        // else (negative, zero, another type) becomes 0, no limit; the result is then clamped to
        // 32 bits.
        const quint64 v = n ? *n : s && *s > 0 ? quint64(*s) : 0;
        published_[i] = static_cast<quint32>(std::min<quint64>(v, 0xFFFFFFFFu));
    }
}

qsizetype UaOperationLimits::most(UaOperation op) const {
    const int i = index(op);
    qsizetype m = OwnCaps[i];
    // For example, Read with 200 published and nothing learnt gives min(1000, 200) = 200.
    if (published_[i] > 0) m = std::min<qsizetype>(m, published_[i]);
    if (learnt_[i] > 0) m = std::min(m, learnt_[i]);
    return m;
}

void UaOperationLimits::tooMany(UaOperation op, qsizetype tried) {
    const qsizetype half = std::max<qsizetype>(1, tried / 2);
    qsizetype& l = learnt_[index(op)];
    // A later refusal only lowers the limit: with 100 learnt and 300 tried, half is 150, so 100
    // stays; tried 1 still gives 1.
    l = l > 0 ? std::min(l, half) : half;
}

bool tooManyOperations(quint32 status) { return (status & 0xFFFF0000u) == Status::BadTooManyOperations; }
