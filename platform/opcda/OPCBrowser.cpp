/*
 * Passes every address-space question to the shared server backend and keeps only the current
 * branch path and the last list shown. ShowBranches or ShowLeafs refills that list for the current
 * position, and Count and Item read it. Moving changes the position but keeps the old list until
 * the next Show call.
 */
#include "OPCBrowser.h"

#include "OpcErrors.h"
#include "OpcServerBackend.h"

OPCBrowser::OPCBrowser(std::shared_ptr<OpcServerBackend> server) : server_(std::move(server)) {}

qint32 OPCBrowser::Organization() const { return server_->organization(); }

void OPCBrowser::ShowBranches() { list_ = server_->branches(position_); }

void OPCBrowser::ShowLeafs() {
    list_.clear();
    const QStringList all = server_->leaves(position_);
    // With filter 0 every leaf is listed. Otherwise a leaf stays only when its item is found and
    // has every requested bit: filter 3 needs both 1 and 2.
    if (accessRights_ == 0) {
        list_ = all;
        return;
    }
    for (const QString& leaf : all) {
        OpcItemDefinition def;
        if (server_->findItem(server_->itemIDOf(position_, leaf), &def) && (def.accessRights & accessRights_) == accessRights_)
            list_ << leaf;
    }
}

QString OPCBrowser::Item(qint32 index) const {
    if (index < 1 || index > Count()) OpcErrors::raise(OpcErrors::E_INVALIDARG);
    // Item is 1-based: index 1 reads list_[0].
    return list_.at(index - 1);
}

void OPCBrowser::MoveDown(const QString& Branch) {
    if (!server_->hasBranch(position_, Branch)) OpcErrors::raise(OpcErrors::E_INVALIDARG);
    position_ << Branch;
}

void OPCBrowser::MoveUp() {
    if (!position_.isEmpty()) position_.removeLast();
}

void OPCBrowser::MoveToRoot() { position_.clear(); }

QString OPCBrowser::GetItemID(const QString& Leaf) const {
    const QString id = server_->itemIDOf(position_, Leaf);
    if (id.isEmpty()) OpcErrors::raise(OpcErrors::E_INVALIDARG);
    return id;
}
