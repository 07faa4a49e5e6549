#pragma once
// A network for tests: a provider, a domain, two computers; one of them with two disk shares, a
// shared printer and a print queue that is no share. Listings can be made to fail, and are counted.
#include <QHash>
#include <QSet>

#include "NetworkProvider.h"

class FakeNetwork final : public NetworkProvider {
public:
    static NetResourceRecord entry(quint32 display, const QString& remote, const QString& comment = {}) {
        NetResourceRecord r;
        r.scope = 2;
        r.type = 1;
        r.displayType = display;
        r.remoteName = remote;
        r.comment = comment;
        r.provider = QStringLiteral("Rete di prova");
        return r;
    }

    FakeNetwork() {
        disk[QString()] = {entry(6, QStringLiteral("Rete di prova"))};
        disk[QStringLiteral("Rete di prova")] = {entry(1, QStringLiteral("IMPIANTO"))};
        disk[QStringLiteral("IMPIANTO")] = {entry(2, QStringLiteral("\\\\SCADA1"), QStringLiteral("Sala controllo")),
                                            entry(2, QStringLiteral("\\\\PLC-GW"))};
        disk[QStringLiteral("\\\\SCADA1")] = {entry(3, QStringLiteral("\\\\SCADA1\\Dati")),
                                              entry(3, QStringLiteral("\\\\SCADA1\\Progetti"))};
        print[QStringLiteral("\\\\SCADA1")] = {entry(3, QStringLiteral("\\\\SCADA1\\Laser")),
                                               entry(2, QStringLiteral("\\\\SCADA1\\Coda"))};
    }

    bool enumerate(const NetResourceRecord& parent, Kind kind, QList<NetResourceRecord>* entries) override {
        ++calls;
        if (unreachable.contains(parent.remoteName)) return false;
        const auto& table = kind == Disk ? disk : print;
        *entries = table.value(parent.remoteName);
        return true;
    }

    QHash<QString, QList<NetResourceRecord>> disk;
    QHash<QString, QList<NetResourceRecord>> print;
    QSet<QString> unreachable;  // parents whose listing cannot be opened
    int calls = 0;
};
