#pragma once
// The keyed collection of the open configuration's tags: key "K" followed by ID_Tag, iteration in
// insertion order. The process's collection is oTags() (EngineState.h).

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class Recordset;
class Tag;

class Tags {
public:
    Tags();
    ~Tags();
    Tags(const Tags&) = delete;
    Tags& operator=(const Tags&) = delete;

    // True when a tag has exactly this Nome (case-sensitive).
    bool IsPresent(const QString& name) const;
    // A new tag from the current row of a recordset on table Tag; a non-virtual tag's measurement
    // table is created when missing. Returns the tag also when Add refused it. A row that cannot
    // be read completely is shown in the standard error box, or, given rowFailures, described
    // there (naming the tag and the columns) for the caller to report.
    std::shared_ptr<Tag> AddTagRecord(Recordset& rs, QStringList* rowFailures = nullptr);
    // Refuses a tag whose Nome or key is present ("Tag già presente!!") and returns null.
    std::shared_ptr<Tag> Add(std::shared_ptr<Tag> tag);
    // By 1-based position or by key; a missing entry is ignored.
    void Remove(qint32 index);
    void Remove(const QString& key);
    // By 1-based position or by key; null when there is none.
    std::shared_ptr<Tag> Item(qint32 index) const;
    std::shared_ptr<Tag> Item(const QString& key) const;
    // Lookup without sharing ownership, for the per-tick readings.
    Tag* find(const QString& key) const;
    qint32 Count() const { return static_cast<qint32>(entries_.size()); }
    // Replaces the collection by a new, empty one.
    void Clear();

    struct Entry {
        QString key;
        std::shared_ptr<Tag> tag;
    };
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
    struct Index;
    std::unique_ptr<Index> index_;  // key -> position
};
