#pragma once
// Walks a server's address space: a position (branch path), a filtered list of the branches or
// leaves at it, 1-based. Created by OPCServer::CreateBrowser.

#include <QStringList>
#include <memory>

class OpcServerBackend;

class OPCBrowser {
public:
    explicit OPCBrowser(std::shared_ptr<OpcServerBackend> server);

    qint32 Organization() const;  // 1 hierarchical, 2 flat
    // Access-rights filter for leaves (0: none; 1, 2, 3: leaves with all these rights).
    qint32 AccessRights() const { return accessRights_; }
    void setAccessRights(qint32 v) { accessRights_ = v; }

    void ShowBranches();
    void ShowLeafs();
    qint32 Count() const { return static_cast<qint32>(list_.size()); }
    // Name at a 1-based position of the last list; throws E_INVALIDARG outside 1..Count().
    QString Item(qint32 index) const;

    // Into a branch of the current position; throws E_INVALIDARG for an unknown branch.
    void MoveDown(const QString& Branch);
    void MoveUp();  // at the root: stays there
    void MoveToRoot();
    // Item ID of a branch or leaf name at the current position; throws E_INVALIDARG when unknown.
    QString GetItemID(const QString& Leaf) const;

private:
    std::shared_ptr<OpcServerBackend> server_;
    QStringList position_;
    QStringList list_;
    qint32 accessRights_ = 0;
};
