/*
 * Builds a KtvConnessioni over three real QTreeWidgets (connections, item rows, errors), gives it
 * a placeholder icon for each of five image keys, and records its signals as short strings in
 * events. The constructor and the destructor both reset the global OPC client state, so each test
 * starts with no servers and leaves none behind. Helpers add servers, groups and items through the
 * tree's own Add methods, then find the OPC objects behind a node by its tree key. Tests compare
 * images only by key, through ImageKey.
 */
#pragma once
// A connection tree bound to real widgets, on virtual time, with the simulation server and
// scripted message boxes; a fresh OPC client state per test.

#include <gtest/gtest.h>

#include <QPixmap>
#include <QTreeWidget>
#include <functional>

#include "AppError.h"
#include "KOPCGroup.h"
#include "KOPCServer.h"
#include "KtvConnessioni.h"
#include "OPCGroup.h"
#include "OPCItem.h"
#include "OpcClientState.h"
#include "OpcErrors.h"
#include "OpcServerRegistry.h"
#include "ScriptedMessageService.h"
#include "SimulationServer.h"
#include "TestSupport.h"

class OpcTree : public ::testing::Test {
protected:
    // The clock starts at a fixed instant, so times seen by the tree repeat from run to run.
    OpcTree() : clock(at("2026-03-02 10:00:00")) {
        resetOpcClientState();
        tv.setObjectName(QStringLiteral("tvConnessioni"));
        lvItem.setObjectName(QStringLiteral("lvItem"));
        lvErrori.setObjectName(QStringLiteral("lvErrori"));
        KtvConnessioni::ImageList il;
        // Every key gets the same red pixmap; only the key is ever compared.
        for (const char* k : {"verde", "gialla", "rossa", "errore_gialla", "errore_verde"}) {
            QPixmap p(16, 16);
            p.fill(Qt::red);
            il.insert(QString::fromLatin1(k), QIcon(p));
        }
        tree = std::make_unique<KtvConnessioni>();
        tree->Init(&tv, &lvItem, &lvErrori, il);
        // Events read "W:1"/"W:0" for write enablement, "S:" plus the server key (empty for none)
        // and "Root".
        QObject::connect(tree.get(), &KtvConnessioni::AbilitazioneScrittura,
                         [this](bool on) { events << (on ? QStringLiteral("W:1") : QStringLiteral("W:0")); });
        QObject::connect(tree.get(), &KtvConnessioni::ServerCorrente,
                         [this](KOPCServer* s) { events << QStringLiteral("S:") + (s ? s->Key() : QString()); });
        QObject::connect(tree.get(), &KtvConnessioni::Root, [this] { events << QStringLiteral("Root"); });
    }
    ~OpcTree() override {
        // The tree goes first so nothing of it is left when the client state is cleared.
        tree.reset();
        resetOpcClientState();
    }

    SimulationServer& sim() { return opcServerRegistry().simulation(); }

    QTreeWidgetItem* addServer(const QString& progID = SimulationServer::ProgID, const QString& computer = {}) {
        return tree->AddServer(progID, computer);
    }
    QTreeWidgetItem* addGroup(QTreeWidgetItem* server, const QString& name = QStringLiteral("Gruppo1"), qint32 rate = 1000) {
        // Only the name and the rate vary; the other arguments are fixed for every test group.
        return tree->AddGroup(KtvConnessioni::Key(server), name, 0, 0, rate, QString(), true, 0);
    }
    QTreeWidgetItem* addItem(QTreeWidgetItem* group, const QString& id) { return tree->AddItem(KtvConnessioni::Key(group), id); }

    // A server with one group and these items.
    struct Branch {
        QTreeWidgetItem* server;
        QTreeWidgetItem* group;
        QList<QTreeWidgetItem*> items;
    };
    // One server, one group under it, and one item per ID, in the order given.
    Branch branch(const QStringList& ids, const QString& progID = SimulationServer::ProgID) {
        Branch b;
        b.server = addServer(progID);
        b.group = addGroup(b.server);
        for (const QString& id : ids) b.items << addItem(b.group, id);
        return b;
    }

    std::shared_ptr<OPCServer> opcServer(QTreeWidgetItem* server) const {
        return oServerOPC().Item(KtvConnessioni::Key(server))->S();
    }
    std::shared_ptr<KOPCGroup> kGroup(QTreeWidgetItem* group) const {
        // The group's parent node is its server, whose key finds the KOPCServer holding the group.
        return oServerOPC().Item(KtvConnessioni::Key(group->parent()))->KGroups()->Item(KtvConnessioni::Key(group));
    }
    // The root is the only top-level node; null while the tree is empty.
    QTreeWidgetItem* root() const { return tv.topLevelItem(0); }
    static QString image(QTreeWidgetItem* n) { return KtvConnessioni::ImageKey(n); }
    QTreeWidgetItem* row(QTreeWidgetItem* itemNode) const { return tree->RigaItem(KtvConnessioni::Key(itemNode)); }

    // The error list as rows of "source|code|description".
    QStringList errors() const {
        QStringList r;
        for (int i = 0; i < lvErrori.topLevelItemCount(); ++i) {
            const QTreeWidgetItem* e = lvErrori.topLevelItem(i);
            r << e->text(0) + u'|' + e->text(2) + u'|' + e->text(3);
        }
        return r;
    }

    VirtualClock clock;
    ScopedScriptedMessages messages;
    QTreeWidget tv;
    QTreeWidget lvItem;
    QTreeWidget lvErrori;
    // Held by pointer so the destructor can destroy it before resetting the state.
    std::unique_ptr<KtvConnessioni> tree;
    QStringList events;
};
