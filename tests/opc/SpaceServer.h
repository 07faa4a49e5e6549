#pragma once
// An OPC server with an address space given by the test: item IDs are the branch path and the
// name joined by ".". Every item reads 1.0, good.
#include <QHash>

#include "OpcServerBackend.h"
#include "TimerService.h"

class SpaceServer final : public OpcServerBackend {
public:
    SpaceServer(QString progID, qint32 organization) : progID_(std::move(progID)), organization_(organization) {}

    // Adds leaves at a position ("" the root, "A.B" a branch path); branches come into being on the way.
    void addLeaves(const QString& position, const QStringList& names) {
        const QStringList path = position.isEmpty() ? QStringList() : position.split(u'.');
        for (int i = 0; i < path.size(); ++i) {
            QStringList& b = branches_[path.mid(0, i).join(u'.')];
            if (!b.contains(path[i])) b << path[i];
        }
        leaves_[position] << names;
    }

    QString progID() const override { return progID_; }
    QString vendorInfo() const override { return QStringLiteral("Server di prova"); }
    qint16 majorVersion() const override { return 2; }
    qint16 minorVersion() const override { return 5; }
    qint16 buildNumber() const override { return 42; }
    QDateTime startTime() const override { return start_; }
    qint32 serverState() const override { return state; }
    qint32 bandwidth() const override { return -1; }

    bool findItem(const QString& itemID, OpcItemDefinition* d) const override {
        const qsizetype dot = itemID.lastIndexOf(u'.');
        const QString pos = dot < 0 ? QString() : itemID.left(dot);
        if (!leaves_.value(pos).contains(dot < 0 ? itemID : itemID.mid(dot + 1))) return false;
        d->itemID = itemID;
        d->canonicalDataType = VarType::VT_R8;
        d->accessRights = 3;
        return true;
    }
    OpcReading read(const QString&, const QDateTime& at) override { return {OpcVariant::r8(1.0), 192, at}; }
    qint32 write(const QString&, const OpcVariant&) override { return 0; }
    qint32 organization() const override { return organization_; }
    QStringList branches(const QStringList& position) const override { return branches_.value(position.join(u'.')); }
    QStringList leaves(const QStringList& position) const override { return leaves_.value(position.join(u'.')); }
    QString itemIDOf(const QStringList& position, const QString& name) const override {
        const QString pos = position.join(u'.');
        if (!branches_.value(pos).contains(name) && !leaves_.value(pos).contains(name)) return QString();
        return pos.isEmpty() ? name : pos + u'.' + name;
    }

    qint32 state = 1;

private:
    QString progID_;
    qint32 organization_;
    QDateTime start_ = timerService().localTime();
    QHash<QString, QStringList> branches_;
    QHash<QString, QStringList> leaves_;
};
