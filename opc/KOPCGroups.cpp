/*
 * Keeps a connection's groups as key and group pairs in a vector, in order of addition, and finds
 * keys by a linear, case-insensitive search. Positions are 1-based. A position out of range or an
 * unknown key throws an invalid procedure call, so callers must check Count or be ready for the
 * error.
 */
#include "KOPCGroups.h"

#include "AppError.h"
#include "KOPCGroup.h"

namespace {
[[noreturn]] void invalidArgument() {
    throw AppError(AppError::InvalidProcedureCall, QStringLiteral("Chiamata di routine o argomento non validi"));
}
}  // namespace

std::shared_ptr<KOPCGroup> KOPCGroups::Add(const QString& Key, float DeadBand, qint32 TimeBias, qint32 UpdateRate,
                                           const QString& DefaultAccessPath, bool DefaultIsActive,
                                           qint16 DefaultRequestedDataType) {
    // Both checks come before any object is made, so a refused call leaves the collection
    // unchanged. The duplicate check is case-insensitive, so "g1" clashes with "G1".
    if (Key.isEmpty()) invalidArgument();
    if (find(Key) >= 0) throw AppError(457, QStringLiteral("Questa chiave è già associata a un elemento dell'insieme"));
    auto g = std::make_shared<KOPCGroup>();
    g->DeadBand = DeadBand;
    g->TimeBias = TimeBias;
    g->UpdateRate = UpdateRate;
    g->DefaultAccessPath = DefaultAccessPath;
    g->DefaultIsActive = DefaultIsActive;
    g->DefaultRequestedDataType = DefaultRequestedDataType;
    entries_.push_back(Entry{Key, g});
    return g;
}

// Returns the 0-based vector index of the first match, or -1.
qsizetype KOPCGroups::find(const QString& key) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].key.compare(key, Qt::CaseInsensitive) == 0) return static_cast<qsizetype>(i);
    return -1;
}

void KOPCGroups::Remove(qint32 index) {
    if (index < 1 || index > Count()) invalidArgument();
    // Erasing shifts the later entries down: after Remove(2) of three entries, the old third entry
    // is at position 2.
    entries_.erase(entries_.begin() + (index - 1));
}

void KOPCGroups::Remove(const QString& key) {
    const qsizetype i = find(key);
    if (i < 0) invalidArgument();
    entries_.erase(entries_.begin() + i);
}

std::shared_ptr<KOPCGroup> KOPCGroups::Item(qint32 index) const {
    if (index < 1 || index > Count()) invalidArgument();
    // Position 1 maps to entries_[0]; the range check above keeps the index valid.
    return entries_.at(static_cast<size_t>(index - 1)).group;
}

std::shared_ptr<KOPCGroup> KOPCGroups::Item(const QString& key) const {
    const qsizetype i = find(key);
    if (i < 0) invalidArgument();
    return entries_.at(static_cast<size_t>(i)).group;
}
