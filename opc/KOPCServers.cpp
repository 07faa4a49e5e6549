/*
 * Keeps every server connection as a key and connection pair in a vector, with a linear,
 * case-insensitive key lookup. Unlike the group collection, a missing position or key is not an
 * error here: Remove does nothing and Item returns null. Only Add reports failures, and it does so
 * itself through the standard error box.
 */
#include "KOPCServers.h"

#include "AppError.h"
#include "KOPCServer.h"
#include "MessageService.h"

std::shared_ptr<OPCServer> KOPCServers::NomeToOPCServer(const QString& Nome) const {
    for (const Entry& e : entries_) {
        const std::shared_ptr<OPCServer> s = e.server->S();
        // The name is compared exactly and case-sensitively, and the first match wins. Connections
        // without an OPCServer object are passed over.
        if (s && s->ServerName() == Nome) return s;
    }
    return nullptr;
}

std::shared_ptr<KOPCServer> KOPCServers::Add(const QString& nodeKey) {
    try {
        auto server = std::make_shared<KOPCServer>();
        // The key goes through the write-once setter of the new object and is read back from it,
        // so the checks below see what the connection actually keeps.
        server->setKey(nodeKey);
        const QString key = server->Key();
        // An empty key and a key already present (compared case-insensitively) both end in the
        // catch below: the new connection is discarded, the error box names "Add", and the caller
        // receives null.
        if (key.isEmpty()) throw AppError(AppError::InvalidProcedureCall, QStringLiteral("Chiamata di routine o argomento non validi"));
        if (find(key) >= 0) throw AppError(457, QStringLiteral("Questa chiave è già associata a un elemento dell'insieme"));
        entries_.push_back(Entry{key, server});
        return server;
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("Add"), e);
        return nullptr;
    }
}

qsizetype KOPCServers::find(const QString& key) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].key.compare(key, Qt::CaseInsensitive) == 0) return static_cast<qsizetype>(i);
    return -1;
}

void KOPCServers::Remove(qint32 index) {
    // A position outside 1..Count is ignored.
    if (index >= 1 && index <= Count()) entries_.erase(entries_.begin() + (index - 1));
}

void KOPCServers::Remove(const QString& key) {
    const qsizetype i = find(key);
    if (i >= 0) entries_.erase(entries_.begin() + i);
}

std::shared_ptr<KOPCServer> KOPCServers::Item(qint32 index) const {
    if (index < 1 || index > Count()) return nullptr;
    return entries_.at(static_cast<size_t>(index - 1)).server;
}

std::shared_ptr<KOPCServer> KOPCServers::Item(const QString& key) const {
    const qsizetype i = find(key);
    return i >= 0 ? entries_.at(static_cast<size_t>(i)).server : nullptr;
}

void KOPCServers::Clear() { entries_.clear(); }
