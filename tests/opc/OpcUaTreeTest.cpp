// The connection tree on OPC UA servers: the node-opcua peer restarted or announcing its shutdown, a
// fast group on a server that keeps the rate a subscription was made with, a value too large for an
// item, and the servers of a connection file connected side by side.

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>

#include "OpcTreeFixture.h"
#include "UaBinary.h"
#include "UaConnection.h"
#include "UaMapping.h"
#include "TestSupport.h"
#include "UaPeer.h"

namespace {

using Answer = ScriptedUaServer::Answer;
using Request = ScriptedUaServer::Request;

class UaTree : public OpcTree {
protected:
    UaTree() { opcServerRegistry().setCallTimeout(1500); }

    // The quality column of an item's row.
    QString quality(QTreeWidgetItem* item) const {
        const QTreeWidgetItem* row = tree->RigaItem(KtvConnessioni::Key(item));
        return row ? row->text(2) : QString();
    }
    QTreeWidgetItem* lastError() { return lvErrori.topLevelItem(lvErrori.topLevelItemCount() - 1); }
};

TEST_F(UaTree, AServerThatRestartsStaysStartedWhileItsItemsGoBadAndGoodAgain) {
    REQUIRE_PEER();
    UaPeer peer;
    ASSERT_TRUE(peer.start());
    Branch b = branch({QStringLiteral("ns=1;s=Linea1.Portata")}, peer.url());
    ASSERT_TRUE(tree->Avvia(b.server));
    ASSERT_TRUE(spinUntil([&] { return quality(b.items[0]) == QStringLiteral("Good"); }));
    const int errors = lvErrori.topLevelItemCount();
    peer.kill();
    ASSERT_TRUE(spinUntil([&] { return quality(b.items[0]) == QStringLiteral("Not Connected"); }, 15000));
    EXPECT_TRUE(tree->Avviato(b.server));
    EXPECT_TRUE(tree->Avviato(b.items[0]));
    ASSERT_TRUE(peer.start(peer.port()));
    ASSERT_TRUE(spinUntil([&] { return quality(b.items[0]) == QStringLiteral("Good"); }, 90000));
    EXPECT_TRUE(tree->Avviato(b.server));
    EXPECT_EQ(lvErrori.topLevelItemCount(), errors);
}

TEST_F(UaTree, AServerThatAnnouncesItsShutdownIsStoppedAndStartsAgainOnStart) {
    REQUIRE_PEER();
    UaPeer peer;
    ASSERT_TRUE(peer.start());
    Branch b = branch({QStringLiteral("ns=1;s=Linea1.Portata")}, peer.url());
    ASSERT_TRUE(tree->Avvia(b.server));
    ::kill(static_cast<pid_t>(peer.pid()), SIGUSR2);
    ASSERT_TRUE(spinUntil([&] { return tree->Fermo(b.server); }, 15000));
    EXPECT_EQ(KtvConnessioni::ImageKey(b.server), QStringLiteral("rossa"));
    EXPECT_TRUE(tree->Fermo(b.items[0]));
    EXPECT_EQ(lastError()->text(0), peer.url());
    EXPECT_EQ(lastError()->text(2), QStringLiteral("0x0"));
    EXPECT_EQ(lastError()->text(3), QStringLiteral("Manutenzione programmata"));
    ASSERT_TRUE(peer.waitForEnd(15000));
    ASSERT_TRUE(peer.start(peer.port()));
    EXPECT_TRUE(tree->Fermo(b.server));  // nothing started it meanwhile
    ASSERT_TRUE(tree->Avvia(b.server));
    EXPECT_TRUE(tree->Avviato(b.items[0]));
    EXPECT_TRUE(spinUntil([&] { return quality(b.items[0]) == QStringLiteral("Good"); }));
}

// The peer answers every change of rate with the rate the subscription already has, as some
// servers do: a group of 100 ms still gets its data every 100 ms.
TEST_F(UaTree, AGroupOf100msGetsItsDataEvery100ms) {
    REQUIRE_PEER();
    UaPeer peer;
    ASSERT_TRUE(peer.start(0, {QStringLiteral("--ignore-modify")}));
    QTreeWidgetItem* s = addServer(peer.url());
    QTreeWidgetItem* g = addGroup(s, QStringLiteral("Veloce"), 100);
    addItem(g, QStringLiteral("ns=1;s=Linea1.Contatore"));
    ASSERT_TRUE(tree->Avvia(s));
    const std::shared_ptr<OPCGroup> G =
        oServerOPC().Item(KtvConnessioni::Key(s))->KGroups()->Item(KtvConnessioni::Key(g))->G();
    ASSERT_TRUE(G);
    EXPECT_EQ(G->UpdateRate(), 100);
    QList<qint64> values;
    QObject::connect(
        G.get(), &OPCGroup::DataChange,
        [&](qint32, qint32, const OneBasedArray<qint32>&, const OneBasedArray<OpcVariant>& v,
            const OneBasedArray<qint32>&, const OneBasedArray<QDateTime>&) { values << v[1].toInt64(); });
    ASSERT_TRUE(spinUntil([&] { return values.size() >= 12; }, 30000));
    // The counter moves by one every 100 ms: neighbouring notices carry neighbouring values (once a
    // second they would be about ten apart).
    QList<qint64> steps;
    for (qsizetype i = 1; i < values.size(); ++i) steps << values[i] - values[i - 1];
    std::sort(steps.begin(), steps.end());
    EXPECT_LE(steps[steps.size() / 2], 2) << "steps from " << steps.first() << " to " << steps.last();
}

TEST_F(UaTree, AValueTooLargeForAnItemIsOneErrorRowAndABadQuality) {
    ScriptedUaServer server([](ScriptedUaServer& self, const Request& r) {
        if (r.type == ua::Msg::CreateMonitoredItemsRequest) {
            const quint32 handle = ScriptedUaServer::clientHandlesOf(r).value(0);
            const QByteArray huge = ScriptedUaServer::booleanArray(ua::MaxValueElements + 1);
            self.publish(ScriptedUaServer::publishBody(1, 1, {{handle, huge}}));
            self.publish(ScriptedUaServer::publishBody(1, 2, {{handle, huge}}));
            self.publish(ScriptedUaServer::publishBody(1, 3, {{handle, ScriptedUaServer::doubleValue(2.5)}}));
        }
        return Answer::plain();
    });
    Branch b = branch({QStringLiteral("ns=1;s=Grande")}, server.url());
    ASSERT_TRUE(tree->Avvia(b.server));
    QStringList qualities;
    QObject::connect(&lvItem, &QTreeWidget::itemChanged, [&](QTreeWidgetItem* row, int column) {
        if (column == 2 && (qualities.isEmpty() || qualities.last() != row->text(2)))
            qualities << row->text(2);
    });
    ASSERT_TRUE(spinUntil([&] { return quality(b.items[0]) == QStringLiteral("Good"); }, 10000));
    EXPECT_EQ(qualities, (QStringList{QStringLiteral("Bad"), QStringLiteral("Good")}));
    ASSERT_EQ(lvErrori.topLevelItemCount(), 1);
    EXPECT_EQ(lastError()->text(0), QStringLiteral("ns=1;s=Grande"));
    EXPECT_EQ(lastError()->text(2), QStringLiteral("0x80080000"));
    EXPECT_TRUE(lastError()->text(3).contains(QString::number(ua::MaxValueElements)))
        << lastError()->text(3).toStdString();
}

// --- The servers of a connection file ---

class UaFile : public UaTree {
protected:
    // A file of servers, each started with one started group of `items` started items.
    QString file(const QList<const ScriptedUaServer*>& servers, int items) {
        QStringList urls;
        for (const ScriptedUaServer* s : servers) urls << s->url();
        return file(urls, items);
    }
    QString file(const QStringList& urls, int items) {
        QByteArray t = "[Generale]\r\nNumero Server=" + QByteArray::number(urls.size()) + "\r\n";
        for (int i = 1; i <= urls.size(); ++i) {
            const QByteArray s = "Server " + QByteArray::number(i);
            t += "[" + s + "]\r\nProgID=" + urls[i - 1].toUtf8() +
                 "\r\nComputer=\r\nStato=1\r\nNumero Gruppi=1\r\n";
            t += "[" + s +
                 " Gruppo 1]\r\nName=G\r\nStato=1\r\nDeadBand=0\r\nTimeBias=0\r\nUpdateRate=1000\r\nNumero "
                 "Item=" +
                 QByteArray::number(items) +
                 "\r\nDefaultAccessPath=\r\nDefaultIsActive=1\r\nDefaultRequestedDataType=0\r\n";
            for (int k = 1; k <= items; ++k)
                t += "[" + s + " Gruppo 1 Item " + QByteArray::number(k) + "]\r\nItemID=ns=1;s=V" +
                     QByteArray::number(k) + "\r\nStato=1\r\n";
        }
        const QString path = dir.filePath(QStringLiteral("server.qcf"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(t);
        return path;
    }
    QStringList images() const {
        QStringList r;
        for (int i = 0; i < root()->childCount(); ++i) {
            QTreeWidgetItem* s = root()->child(i);
            r << KtvConnessioni::ImageKey(s) + u'/' + KtvConnessioni::ImageKey(s->child(0)->child(0));
        }
        return r;
    }
    QTemporaryDir dir;
};

// Three servers that answer only once all three have been asked: connected one after another, the
// first would give up before the others are asked.
TEST_F(UaFile, TheServersOfAFileAreConnectedSideBySide) {
    std::mutex m;
    std::condition_variable asked;
    int hellos = 0;
    const auto waitForAll = [&](ScriptedUaServer&, const Request& r) {
        if (r.type == ScriptedUaServer::Hello) {
            std::unique_lock lock(m);
            ++hellos;
            asked.notify_all();
            asked.wait_for(lock, std::chrono::seconds(10), [&] { return hellos >= 3; });
        }
        return Answer::plain();
    };
    ScriptedUaServer a(waitForAll), b(waitForAll), c(waitForAll);
    EXPECT_TRUE(tree->CaricaDaFile(file({&a, &b, &c}, 1)));
    EXPECT_EQ(images(), (QStringList{QStringLiteral("verde/verde"), QStringLiteral("verde/verde"),
                                     QStringLiteral("verde/verde")}));
}

// Servers that cannot be reached when the file is loaded (after a power cut the plant's computer
// often comes back before its servers): each is waited for once while the file loads, however often
// the cascade brings it up again, and then shown as a server whose connection was lost (started,
// its items not connected, nothing in the error list) until it answers by itself.
TEST_F(UaFile, ServersDownWhenTheFileLoadsAreWaitedForOnceAndConnectedWhenTheyAnswer) {
    std::atomic<bool> silent{true};
    const auto answer = [&](ScriptedUaServer& self, const Request& r) {
        if (r.type == ScriptedUaServer::Hello && silent) return Answer::silent();
        if (r.type == ua::Msg::CreateMonitoredItemsRequest) {
            ua::UaReader in(r.body);
            const quint32 subscription = in.u32();
            QVector<QPair<quint32, QByteArray>> changes;
            for (quint32 h : ScriptedUaServer::clientHandlesOf(r)) changes.append({h, ScriptedUaServer::doubleValue(1)});
            self.publish(ScriptedUaServer::publishBody(subscription, 1, changes));
        }
        return Answer::plain();
    };
    struct Case {
        const char* name;
        bool listening;  // a server that does not answer, or nothing on the port at all
    } cases[] = {{"silent", true}, {"nothing listening", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        silent = true;
        std::vector<std::unique_ptr<ScriptedUaServer>> servers;
        QVector<quint16> ports;
        QStringList urls;
        for (int i = 0; i < 3; ++i) {
            if (c.listening) servers.push_back(std::make_unique<ScriptedUaServer>(answer));
            ports << (c.listening ? servers.back()->port() : freePort());
            urls << QStringLiteral("opc.tcp://127.0.0.1:%1").arg(ports.last());
        }
        const int errors = lvErrori.topLevelItemCount();
        EXPECT_TRUE(tree->CaricaDaFile(file(urls, 2)));
        for (const auto& s : servers) EXPECT_EQ(s->count(ScriptedUaServer::Hello), 1);
        EXPECT_EQ(images(), QStringList(3, QStringLiteral("verde/verde")));
        EXPECT_EQ(lvErrori.topLevelItemCount(), errors);
        const auto qualities = [&] {
            QStringList q;
            for (int i = 0; i < root()->childCount(); ++i)
                for (int k = 0; k < 2; ++k) q << quality(root()->child(i)->child(0)->child(k));
            return q;
        };
        EXPECT_TRUE(spinUntil([&] { return qualities() == QStringList(6, QStringLiteral("Not Connected")); }, 500))
            << qualities().join(u',').toStdString();
        silent = false;
        if (!c.listening)
            for (quint16 port : ports) servers.push_back(std::make_unique<ScriptedUaServer>(answer, port));
        EXPECT_TRUE(spinUntil([&] { return qualities() == QStringList(6, QStringLiteral("Good")); }, 20000))
            << qualities().join(u',').toStdString();
        EXPECT_EQ(lvErrori.topLevelItemCount(), errors);
        tree->EliminaTutto();
    }
}

// A server that refuses for a reason that waiting cannot mend (it wants a user name) fails at load
// as before, with one row in the error list, and is not tried again by itself.
TEST_F(UaFile, AServerThatRefusesForGoodAtLoadFailsOnceAndIsNotTriedAgain) {
    ScriptedUaServer server([](ScriptedUaServer&, const Request& r) {
        return r.type == ua::Msg::GetEndpointsRequest
                   ? Answer::own(ua::Msg::GetEndpointsResponse, ScriptedUaServer::endpointsBody(1))
                   : Answer::plain();
    });
    EXPECT_TRUE(tree->CaricaDaFile(file({&server}, 1)));
    ASSERT_EQ(images().size(), 1);
    EXPECT_TRUE(images().first().startsWith(QStringLiteral("errore_verde/"))) << images().first().toStdString();
    ASSERT_GT(lvErrori.topLevelItemCount(), 0);
    EXPECT_TRUE(lvErrori.topLevelItem(0)->text(3).contains(QStringLiteral("nome utente")))
        << lvErrori.topLevelItem(0)->text(3).toStdString();
    spinUntil([] { return false; }, 2500);  // past the first retry a lost connection would make
    EXPECT_EQ(server.count(ScriptedUaServer::Hello), 1);
}

// A file's items are asked of their server together, not with one request each.
TEST_F(UaFile, TheItemsOfAGroupAreAskedForTogether) {
    ScriptedUaServer server;
    EXPECT_TRUE(tree->CaricaDaFile(file({&server}, 50)));
    EXPECT_EQ(images(), QStringList{QStringLiteral("verde/verde")});
    EXPECT_EQ(root()->child(0)->child(0)->childCount(), 50);
    for (QTreeWidgetItem* item :
         {root()->child(0)->child(0)->child(0), root()->child(0)->child(0)->child(49)})
        EXPECT_TRUE(tree->Avviato(item));
    // Reads that ask for items' data types: one for the whole group.
    int itemReads = 0;
    for (const Request& r : server.requests()) {
        if (r.type != ua::Msg::ReadRequest) continue;
        ua::UaReader in(r.body);
        in.f64();
        in.u32();
        const qint32 n = in.arrayLength(4);
        bool asksType = false;
        for (qint32 i = 0; i < n; ++i) {
            in.nodeId();
            asksType |= in.u32() == ua::Attribute::DataType;
            in.string();
            in.qualifiedName();
        }
        itemReads += asksType;
    }
    EXPECT_EQ(itemReads, 1);
}

}  // namespace
