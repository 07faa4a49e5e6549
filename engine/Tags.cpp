#include "Tags.h"

#include <QHash>

#include "AggiornaTagRecord.h"
#include "AppError.h"
#include "EngineState.h"
#include "MessageService.h"
#include "Recordset.h"
#include "StoreBatch.h"
#include "Tag.h"
#include "modTabelleDati.h"

namespace {
constexpr qint64 ErroreChiaveDuplicata = 457;
const QString kTagPresente = QStringLiteral("Tag già presente!!");
QString keyOf(qint32 id) { return QStringLiteral("K") + QString::number(id); }
}  // namespace

struct Tags::Index {
    QHash<QString, Tag*> byKey;
    // How many tags have each Nome, as of Tag::nameChanges() == namesAt.
    QHash<QString, int> byName;
    quint64 namesAt = 0;
};

Tags::Tags() : index_(std::make_unique<Index>()) {}

Tags::~Tags() = default;

bool Tags::IsPresent(const QString& name) const {
    if (index_->namesAt != Tag::nameChanges()) {  // a tag was renamed: count the names again
        index_->byName.clear();
        for (const Entry& e : entries_) ++index_->byName[e.tag->Nome()];
        index_->namesAt = Tag::nameChanges();
    }
    return index_->byName.contains(name);
}

std::shared_ptr<Tag> Tags::AddTagRecord(Recordset& rs, QStringList* rowFailures) {
    auto tag = std::make_shared<Tag>();
    if (!rowFailures) {
        AggiornaTagRecord(rs, *tag);
    } else if (const std::optional<AppError> e = LeggiTagRecord(rs, *tag)) {
        *rowFailures << e->Description();
    }
    // Makes sure the measurement table exists; a failure is shown by ApriTabellaDati. A tag that
    // cannot start gets it when it first records.
    if (!tag->Virtuale() && !tag->incompleteRow()) ensureMeasurementTable(tag->Nome());
    Add(tag);
    return tag;
}

std::shared_ptr<Tag> Tags::Add(std::shared_ptr<Tag> tag) {
    try {
        if (!tag) throw AppError(91, QStringLiteral("Variabile oggetto non impostata"));
        if (IsPresent(tag->Nome())) {
            messageService().msgBox(kTagPresente, MsgBox::Critical);
            return nullptr;
        }
        const QString key = keyOf(tag->ID_Tag());
        if (index_->byKey.contains(key))
            throw AppError(ErroreChiaveDuplicata,
                           QStringLiteral("Questa chiave è già associata a un elemento dell'insieme"));
        entries_.push_back({key, tag});
        index_->byKey.insert(key, tag.get());
        ++index_->byName[tag->Nome()];  // IsPresent above brought the names up to date
        tag->inCollection_ = true;
        return tag;
    } catch (const AppError& e) {
        if (e.Number() == ErroreChiaveDuplicata) {
            messageService().msgBox(kTagPresente, MsgBox::Critical);
            return nullptr;
        }
        messageService().msgBox(standardErrorText(QStringLiteral("Add"), e.Number(), e.Description())
                                    .replace(QStringLiteral("Errore nella Procedura "),
                                             QStringLiteral("Errore nella Procedure ")));
        return nullptr;
    }
}

void Tags::Remove(qint32 index) {
    if (index < 1 || index > Count()) return;
    Remove(entries_[index - 1].key);
}

void Tags::Remove(const QString& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key == key) {
            index_->byKey.remove(key);
            if (index_->namesAt == Tag::nameChanges()) {
                const auto n = index_->byName.find(it->tag->Nome());
                if (n != index_->byName.end() && --*n == 0) index_->byName.erase(n);
            }
            const std::shared_ptr<Tag> keep = it->tag;  // released after the collection is consistent
            entries_.erase(it);
            // A removed tag's totals that wait for the database would bring back the row deleted with it.
            storeBatch().forget(keep->ID_Tag());
            return;
        }
    }
}

std::shared_ptr<Tag> Tags::Item(qint32 index) const {
    if (index < 1 || index > Count()) return nullptr;
    return entries_[index - 1].tag;
}

std::shared_ptr<Tag> Tags::Item(const QString& key) const {
    for (const Entry& e : entries_)
        if (e.key == key) return e.tag;
    return nullptr;
}

Tag* Tags::find(const QString& key) const { return index_->byKey.value(key, nullptr); }

void Tags::Clear() {
    // Tags that nothing else holds are destroyed (and so disabled) after the collection is empty,
    // so a virtual tag totalising on its way out finds a consistent collection.
    std::vector<Entry> old;
    old.swap(entries_);
    index_ = std::make_unique<Index>();
    index_->namesAt = Tag::nameChanges();
}
