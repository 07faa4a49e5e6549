#pragma once
// An address space given by the test, for browsing only: item IDs are the branch path and the
// name joined by ".". Every item reads 1.0, good. Browsers are made on it with browserOn().
#include <QHash>
#include <optional>

#include "AppError.h"
#include "OPCBrowser.h"
#include "OpcErrors.h"
#include "OpcServerBackend.h"
#include "TimerService.h"

class SpaceServer final : public OpcServerBackend {
public:
    explicit SpaceServer(qint32 organization) : organization_(organization) {}

    // Adds leaves at a position ("" the root, "A.B" a branch path); branches come into being on the way.
    void addLeaves(const QString& position, const QStringList& names) {
        const QStringList path = position.isEmpty() ? QStringList() : position.split(u'.');
        for (int i = 0; i < path.size(); ++i) {
            QStringList& b = branches_[path.mid(0, i).join(u'.')];
            if (!b.contains(path[i])) b << path[i];
        }
        leaves_[position] << names;
    }

    QString vendorInfo() const override { return QStringLiteral("Server di prova"); }
    qint16 majorVersion() const override { return 2; }
    qint16 minorVersion() const override { return 5; }
    qint16 buildNumber() const override { return 42; }
    QDateTime startTime() const override { return start_; }
    qint32 serverState() const override { return state; }
    qint32 bandwidth() const override { return -1; }

    bool findItem(const QString& itemID, OpcItemDefinition* d) override {
        const qsizetype dot = itemID.lastIndexOf(u'.');
        const QString pos = dot < 0 ? QString() : itemID.left(dot);
        if (!leaves_.value(pos).contains(dot < 0 ? itemID : itemID.mid(dot + 1))) return false;
        d->itemID = itemID;
        d->canonicalDataType = VarType::VT_R8;
        d->accessRights = 3;
        return true;
    }
    OpcReading read(const QString&) override { return {OpcVariant::r8(1.0), 192, timerService().localTime()}; }
    qint32 write(const QString&, const OpcVariant&) override { return 0; }
    qint32 organization() override { return organization_; }
    QStringList branches(const QStringList& position) override {
        failIfAsked(position);
        return branches_.value(position.join(u'.'));
    }
    QStringList leaves(const QStringList& position) override {
        failIfAsked(position);
        return leaves_.value(position.join(u'.'));
    }
    QString itemIDOf(const QStringList& position, const QString& name) override {
        const QString pos = position.join(u'.');
        if (!branches_.value(pos).contains(name) && !leaves_.value(pos).contains(name)) return QString();
        return pos.isEmpty() ? name : pos + u'.' + name;
    }

    std::unique_ptr<OpcSubscription> subscribe(OpcSubscriptionSink*, qint32) override { return nullptr; }

    static std::unique_ptr<OPCBrowser> browserOn(const std::shared_ptr<SpaceServer>& space) {
        return std::make_unique<OPCBrowser>(space);
    }

    qint32 state = 1;
    // A position ("A.B", "" the root) whose lists the server fails to give, as one that stops answering.
    std::optional<QString> failAt;

private:
    void failIfAsked(const QStringList& position) const {
        if (failAt && position.join(u'.') == *failAt)
            throw AppError(OpcErrors::CO_E_OBJNOTCONNECTED,
                           QStringLiteral("Connessione al server persa: il server non risponde"));
    }

    qint32 organization_;
    QDateTime start_ = timerService().localTime();
    QHash<QString, QStringList> branches_;
    QHash<QString, QStringList> leaves_;
};
