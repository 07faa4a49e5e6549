#pragma once
// The groups of one server connection, keyed like the group nodes ("G" and a number), in order
// of addition. Missing keys and positions are failures reported to the caller.

#include <QString>
#include <memory>
#include <vector>

class KOPCGroup;

class KOPCGroups {
public:
    // Throws AppError 457 for a key already present.
    std::shared_ptr<KOPCGroup> Add(const QString& Key, float DeadBand, qint32 TimeBias, qint32 UpdateRate,
                                   const QString& DefaultAccessPath, bool DefaultIsActive,
                                   qint16 DefaultRequestedDataType);
    // By 1-based position or key; throw AppError 5 (invalid procedure call) when not present.
    void Remove(qint32 index);
    void Remove(const QString& key);
    std::shared_ptr<KOPCGroup> Item(qint32 index) const;
    std::shared_ptr<KOPCGroup> Item(const QString& key) const;
    qint32 Count() const { return static_cast<qint32>(entries_.size()); }
    void Clear() { entries_.clear(); }

    struct Entry {
        QString key;
        std::shared_ptr<KOPCGroup> group;
    };
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    qsizetype find(const QString& key) const;
    std::vector<Entry> entries_;
};
