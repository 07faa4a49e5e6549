// The OPC UA client behind the OPC Automation objects: against the node-opcua peer, and against raw
// peers that break the protocol.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QSet>
#include <QtEndian>
#include <chrono>
#include <csignal>
#include <thread>

#include "AppError.h"
#include "OPCBrowser.h"
#include "OPCGroup.h"
#include "OPCItem.h"
#include "OPCServer.h"
#include "OpcErrors.h"
#include "OpcServerRegistry.h"
#include "SimulationServer.h"
#include "UaBinary.h"
#include "UaConnection.h"
#include "UaMapping.h"
#include "TestSupport.h"
#include "UaPeer.h"

namespace {

// One peer for the suite: its start-up takes seconds.
class UaClient : public ::testing::Test {
protected:
    // A single peer serves the whole suite. If unavailable() gives a reason, no peer is started
    // and each SetUp skips. If start fails, peer_ stays null and each SetUp fails with a message.
    static void SetUpTestSuite() {
        if (!UaPeer::unavailable().isEmpty()) return;
        peer_ = new UaPeer;
        if (!peer_->start()) {
            delete peer_;
            peer_ = nullptr;
        }
    }
    // Deleting the peer stops it. Deleting a null pointer after a failed start is harmless.
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    // Each test gets a clean registry and a 3000 ms call timeout. A per-test change, such as the
    // discovery port, does not carry over.
    void SetUp() override {
        if (!UaPeer::unavailable().isEmpty()) GTEST_SKIP() << UaPeer::unavailable().toStdString();
        ASSERT_NE(peer_, nullptr) << "the OPC UA peer did not start";
        resetOpcServerRegistry();
        opcServerRegistry().setCallTimeout(3000);
    }
    void TearDown() override { resetOpcServerRegistry(); }

    // The latest value, quality and timestamp per client handle, plus a count of DataChange
    // events. A later event overwrites an earlier one for the same handle.
    struct Changes {
        QHash<qint32, OpcVariant> values;
        QHash<qint32, qint32> qualities;
        QHash<qint32, QDateTime> stamps;
        int notices = 0;
    };
    // c is captured as a raw pointer, so the Changes object must outlive every event the group can
    // still raise. The tests keep it on the stack next to the server.
    static void record(OPCGroup* g, Changes* c) {
        QObject::connect(g, &OPCGroup::DataChange,
                         [c](qint32, qint32 n, const OneBasedArray<qint32>& h, const OneBasedArray<OpcVariant>& v,
                             const OneBasedArray<qint32>& q, const OneBasedArray<QDateTime>& t) {
                             ++c->notices;
                             for (qint32 i = 1; i <= n; ++i) {
                                 c->values[h[i]] = v[i];
                                 c->qualities[h[i]] = q[i];
                                 c->stamps[h[i]] = t[i];
                             }
                         });
    }

    static UaPeer* peer_;
};
// Out-of-class definition of the static peer shared by the suite.
UaPeer* UaClient::peer_ = nullptr;

// Connecting by endpoint URL makes that URL the ServerName. The browser starts at the Objects
// folder, so "Server" is not listed. Item IDs are node ids in "ns=1;s=…" form, leaves come in the
// order the peer lists them, and the access-rights filter of 2 leaves none under Linea1.
TEST_F(UaClient, ConnectsByEndpointReportsTheServerAndBrowsesFromTheObjectsFolder) {
    OPCServer s;
    s.Connect(peer_->url());
    EXPECT_EQ(s.ServerName(), peer_->url());
    EXPECT_EQ(s.ServerState(), 1);
    EXPECT_EQ(s.VendorInfo(), QStringLiteral("Vantrel Test Peer"));
    EXPECT_EQ(s.MajorVersion(), 2);
    EXPECT_EQ(s.MinorVersion(), 1);
    EXPECT_EQ(s.BuildNumber(), 7);
    EXPECT_TRUE(s.StartTime().isValid());
    EXPECT_LT(s.Bandwidth(), 0);

    auto b = s.CreateBrowser();
    EXPECT_EQ(b->Organization(), 1);
    b->MoveToRoot();
    b->ShowBranches();
    QStringList root;
    // The loop runs from 1 to Count inclusive because browser lists are one-based.
    for (qint32 i = 1; i <= b->Count(); ++i) root << b->Item(i);
    EXPECT_TRUE(root.contains(QStringLiteral("Impianto")));
    EXPECT_FALSE(root.contains(QStringLiteral("Server")));
    b->MoveDown(QStringLiteral("Impianto"));
    b->ShowBranches();
    ASSERT_EQ(b->Count(), 2);
    EXPECT_EQ(b->GetItemID(QStringLiteral("Linea1")), QStringLiteral("ns=1;s=Linea1"));
    b->MoveDown(QStringLiteral("Linea1"));
    b->ShowLeafs();
    QStringList leaves;
    for (qint32 i = 1; i <= b->Count(); ++i) leaves << b->Item(i);
    EXPECT_EQ(leaves, (QStringList{QStringLiteral("Portata"), QStringLiteral("Contatore"), QStringLiteral("Guasto")}));
    EXPECT_EQ(b->GetItemID(QStringLiteral("Portata")), QStringLiteral("ns=1;s=Linea1.Portata"));
    b->setAccessRights(2);
    b->ShowLeafs();
    EXPECT_EQ(b->Count(), 0);  // nothing writable on this line
    b->MoveUp();
    b->MoveDown(QStringLiteral("Tipi"));
    b->ShowLeafs();
    EXPECT_EQ(b->Count(), 14);
}

// The update rate read back must be at least 50 after asking for 200. An unknown node and text
// that is not a node id both make AddItem return nullptr. An array type is VT_ARRAY or'ed with the
// element type. Values and qualities are available right after AddItem, before any DataChange.
TEST_F(UaClient, ItemsCarryTypeRightsQualityAndTimestampAndChangesArriveAtTheGroupRate) {
    OPCServer s;
    s.Connect(peer_->url());
    auto g = s.OPCGroups().Add(QStringLiteral("G"));
    g->setUpdateRate(200);
    EXPECT_GE(g->UpdateRate(), 50);
    Changes c;
    record(g.get(), &c);
    auto counter = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Linea1.Contatore"), 1);
    auto flow = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Linea1.Portata"), 2);
    auto broken = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Linea1.Guasto"), 3);
    auto array = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Tipi.Vettore"), 4);
    EXPECT_EQ(g->OPCItems().AddItem(QStringLiteral("ns=1;s=Linea1.Nessuno"), 5), nullptr);
    EXPECT_EQ(g->OPCItems().AddItem(QStringLiteral("non è un node id"), 6), nullptr);
    ASSERT_TRUE(counter && flow && broken && array);
    EXPECT_EQ(counter->CanonicalDataType(), VarType::VT_UI4);
    EXPECT_EQ(counter->AccessRights(), 1);
    EXPECT_EQ(flow->CanonicalDataType(), VarType::VT_R8);
    EXPECT_EQ(array->CanonicalDataType(), VarType::VT_ARRAY | VarType::VT_R8);
    EXPECT_EQ(flow->Quality(), 192);
    EXPECT_EQ(flow->Value(), OpcVariant::r8(12.5));
    EXPECT_EQ(broken->Quality(), 16);  // sensor failure

    // The counter moves every 100 ms: several notices come, each with a newer value.
    ASSERT_TRUE(spinUntil([&] { return c.notices >= 4; }));
    EXPECT_EQ(c.qualities.value(1), 192);
    EXPECT_EQ(c.qualities.value(3), 16);
    EXPECT_EQ(c.values.value(2), OpcVariant::r8(12.5));
    EXPECT_TRUE(c.values.value(4).isArray());
    EXPECT_TRUE(c.stamps.value(1).isValid());
    EXPECT_LE(qAbs(c.stamps.value(1).secsTo(QDateTime::currentDateTime())), 60);
    // The counter's canonical type is UI4, so its value is compared as an unsigned 32-bit number.
    const quint32 before = static_cast<quint32>(counter->Value().toInt64());
    ASSERT_TRUE(spinUntil([&] { return static_cast<quint32>(counter->Value().toInt64()) > before; }));

    // An inactive group hears nothing; active again, it reports every item.
    g->setIsActive(false);
    // A predicate that is always false makes spinUntil wait for the full 300 ms. Notices already
    // on their way arrive in that time, before the count is taken.
    spinUntil([] { return false; }, 300);
    const int heard = c.notices;
    spinUntil([] { return false; }, 500);
    EXPECT_EQ(c.notices, heard);
    // Values are cleared so that only events after reactivation can satisfy the wait. The wait
    // needs handles 2 and 3 even though their values have not changed.
    c.values.clear();
    g->setIsActive(true);
    ASSERT_TRUE(spinUntil([&] { return c.values.contains(2) && c.values.contains(3); }));
}

TEST_F(UaClient, WritesEachWritableTypeAndRefusesTheReadOnlyOne) {
    OPCServer s;
    s.Connect(peer_->url());
    auto g = s.OPCGroups().Add(QStringLiteral("G"));
    g->setUpdateRate(100);
    struct Case {
        const char* node;
        // readBack is the value as the node's own type reports it. The written value may be
        // narrower or wider, or text, as for Int64.
        OpcVariant written;  // as the item list's write converts a typed text
        OpcVariant readBack;
    } cases[] = {
        {"Boolean", OpcVariant::boolean(true), OpcVariant::boolean(true)},
        {"SByte", OpcVariant::i2(-5), OpcVariant::i1(-5)},
        {"Byte", OpcVariant::ui1(200), OpcVariant::ui1(200)},
        {"Int16", OpcVariant::i2(-1234), OpcVariant::i2(-1234)},
        {"UInt16", OpcVariant::i2(4321), OpcVariant::ui2(4321)},
        {"Int32", OpcVariant::i4(-70000), OpcVariant::i4(-70000)},
        {"UInt32", OpcVariant::i4(70000), OpcVariant::ui4(70000)},
        {"Int64", OpcVariant::bstr(QStringLiteral("-5000000000")), OpcVariant::i8(-5000000000LL)},
        {"Float", OpcVariant::r4(2.5f), OpcVariant::r4(2.5f)},
        {"Double", OpcVariant::r8(12.5), OpcVariant::r8(12.5)},
        {"String", OpcVariant::bstr(QStringLiteral("Linea ferma")), OpcVariant::bstr(QStringLiteral("Linea ferma"))},
        {"DateTime", OpcVariant::date(QDateTime(QDate(2026, 3, 2), QTime(10, 30))),
         OpcVariant::date(QDateTime(QDate(2026, 3, 2), QTime(10, 30)))},
    };
    // The pre-increment starts the client handles at 1. The read-only item added later continues
    // the same sequence.
    qint32 handle = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        auto item = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Tipi.") + QLatin1String(c.node), ++handle);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->AccessRights(), 3);
        EXPECT_EQ(errorOf([&] { item->Write(c.written); }), 0);
        // A write is only confirmed once the value comes back through the subscription, so the
        // test waits up to 3 s for the item's copy to match.
        EXPECT_TRUE(spinUntil([&] { return item->Value() == c.readBack; }, 3000)) << item->Value().toText().toStdString();
    }
    auto small = g->OPCItems().Item(QStringLiteral("ns=1;s=Tipi.Byte"));
    // A value of 300 does not fit the Byte node and raises OPC_E_RANGE before any write is sent.
    EXPECT_EQ(errorOf([&] { small->Write(OpcVariant::i2(300)); }), OpcErrors::OPC_E_RANGE);
    auto readOnly = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Linea1.Portata"), ++handle);
    EXPECT_EQ(errorOf([&] { readOnly->Write(OpcVariant::r8(1)); }), OpcErrors::OPC_E_BADRIGHTS);
}

TEST_F(UaClient, GetOPCServersAsksTheDiscoveryEndpointAndConnectFindsTheServerByName) {
    OPCServer s;
    // Discovery is pointed at the peer's port. The list then holds the simulation ProgID plus the
    // peer's server name, and Connect can take that name together with a node.
    opcServerRegistry().setDiscoveryPort(peer_->port());
    const QStringList names = s.GetOPCServers(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(names.contains(SimulationServer::ProgID));
    EXPECT_TRUE(names.contains(QStringLiteral("Vantrel Peer")));
    s.Connect(QStringLiteral("Vantrel Peer"), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.ServerName(), QStringLiteral("Vantrel Peer"));
    EXPECT_EQ(s.ServerState(), 1);
    s.Disconnect();
    // A name the discovery endpoint does not list fails with E_FAIL.
    EXPECT_EQ(errorOf([&] { s.Connect(QStringLiteral("Altro Server"), QStringLiteral("127.0.0.1")); }), OpcErrors::E_FAIL);

    // No discovery server on this computer: the simulation server only.
    opcServerRegistry().setDiscoveryPort(freePort());
    EXPECT_EQ(s.GetOPCServers(QStringLiteral("127.0.0.1")), QStringList{SimulationServer::ProgID});
}

// A server killed and started again on the same port, or frozen for longer than the group's
// keep-alive: the items turn bad meanwhile, ServerShutDown is not raised, and the connection is
// made again by itself; data changes come again for the same client handles.
TEST(UaClientLifecycle, AServerThatDiesOrStopsAnsweringIsConnectedAgainByItself) {
    // This test uses its own peer because it kills and freezes the process, and a shorter call
    // timeout so the loss is noticed sooner.
    if (!UaPeer::unavailable().isEmpty()) GTEST_SKIP() << UaPeer::unavailable().toStdString();
    resetOpcServerRegistry();
    opcServerRegistry().setCallTimeout(1500);
    UaPeer peer;
    ASSERT_TRUE(peer.start());
    OPCServer s;
    s.Connect(peer.url());
    // The default rate must be set before Add for the group to get 100 ms.
    s.OPCGroups().setDefaultGroupUpdateRate(100);
    auto g = s.OPCGroups().Add(QStringLiteral("G"));
    auto counter = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Linea1.Contatore"), 1);
    ASSERT_TRUE(counter);
    ASSERT_TRUE(g->OPCItems().AddItem(QStringLiteral("ns=1;s=Linea1.Portata"), 2));
    QStringList reasons;
    QObject::connect(&s, &OPCServer::ServerShutDown, [&](const QString& r) { reasons << r; });
    QHash<qint32, qint32> quality;  // by client handle, the last one heard
    QSet<qint32> heard;
    QObject::connect(g.get(), &OPCGroup::DataChange,
                     [&](qint32, qint32 n, const OneBasedArray<qint32>& h, const OneBasedArray<OpcVariant>&,
                         const OneBasedArray<qint32>& q, const OneBasedArray<QDateTime>&) {
                         for (qint32 i = 1; i <= n; ++i) {
                             quality[h[i]] = q[i];
                             heard.insert(h[i]);
                         }
                     });
    // True when the last quality heard for both client handles equals q.
    const auto both = [&](qint32 q) { return quality.value(1) == q && quality.value(2) == q; };
    ASSERT_TRUE(spinUntil([&] { return both(192); }));
    // The same client goes through both rounds in order: the peer is killed and restarted, then
    // frozen and resumed.
    for (const QLatin1String how : {QLatin1String("killed"), QLatin1String("frozen")}) {
        SCOPED_TRACE(how.data());
        const bool killed = how == QLatin1String("killed");
        if (killed)
            peer.kill();
        else
            ::kill(static_cast<pid_t>(peer.pid()), SIGSTOP);
        ASSERT_TRUE(spinUntil([&] { return both(8); }, 15000));
        EXPECT_EQ(counter->Quality(), 8);
        if (killed) {
            // The restart uses the same port, so the URL the client reconnects to does not change.
            ASSERT_TRUE(peer.start(peer.port()));
        } else {
            spinUntil([] { return false; }, 6000);  // longer than the keep-alive of a 100 ms group (5 s)
            ::kill(static_cast<pid_t>(peer.pid()), SIGCONT);
        }
        // Cleared so that the later check proves both handles were reported again after the
        // reconnection, not before the loss.
        heard.clear();
        ASSERT_TRUE(spinUntil([&] { return both(192); }, 90000));
        const qint64 before = counter->Value().toInt64();
        ASSERT_TRUE(spinUntil([&] { return counter->Value().toInt64() > before; }));
        EXPECT_EQ(heard, (QSet<qint32>{1, 2}));
        EXPECT_TRUE(s.isConnected());
        EXPECT_EQ(s.ServerState(), 1);
    }
    // Neither kind of loss raises ServerShutDown. Any reasons collected are printed if this fails.
    EXPECT_TRUE(reasons.isEmpty()) << reasons.join(u'\n').toStdString();
    resetOpcServerRegistry();
}

// The server's own notice that it shuts down raises ServerShutDown once, with its reason; the
// receiver disconnects (as the connection tree does), and a later Connect works as before.
TEST(UaClientLifecycle, TheServersNoticeThatItShutsDownRaisesServerShutDownOnce) {
    if (!UaPeer::unavailable().isEmpty()) GTEST_SKIP() << UaPeer::unavailable().toStdString();
    resetOpcServerRegistry();
    opcServerRegistry().setCallTimeout(1500);
    UaPeer peer;
    ASSERT_TRUE(peer.start());
    OPCServer s;
    s.Connect(peer.url());
    auto g = s.OPCGroups().Add(QStringLiteral("G"));
    auto item = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Linea1.Portata"), 1);
    ASSERT_TRUE(item);
    QStringList reasons;
    // The handler disconnects from inside the signal, and the test shows the client copes with
    // that.
    QObject::connect(&s, &OPCServer::ServerShutDown, [&](const QString& r) {
        reasons << r;
        s.Disconnect();
    });
    ::kill(static_cast<pid_t>(peer.pid()), SIGUSR2);
    ASSERT_TRUE(spinUntil([&] { return !reasons.isEmpty(); }, 15000));
    EXPECT_EQ(reasons, QStringList{QStringLiteral("Manutenzione programmata")});
    EXPECT_FALSE(s.isConnected());
    EXPECT_EQ(item->Quality(), 8);
    // Waiting for the old process to end lets the restart bind the same port again.
    ASSERT_TRUE(peer.waitForEnd(15000));
    ASSERT_TRUE(peer.start(peer.port()));
    s.Connect(peer.url());
    EXPECT_EQ(s.ServerState(), 1);
    // The reconnect brings no second notice: ServerShutDown was raised exactly once.
    EXPECT_EQ(reasons.size(), 1);
    resetOpcServerRegistry();
}

// A peer that offers only secure channels is refused with E_ACCESSDENIED. Its message contains
// "canali sicuri", and the client stays unconnected.
TEST(UaClientSecurity, AServerThatRequiresASecureChannelIsRefusedWithAClearMessage) {
    if (!UaPeer::unavailable().isEmpty()) GTEST_SKIP() << UaPeer::unavailable().toStdString();
    resetOpcServerRegistry();
    UaPeer peer;
    ASSERT_TRUE(peer.start(0, {QStringLiteral("--secure-only")}));
    OPCServer s;
    QString text;
    EXPECT_EQ(errorOf([&] { s.Connect(peer.url()); }, &text), OpcErrors::E_ACCESSDENIED);
    EXPECT_TRUE(text.contains(QStringLiteral("canali sicuri"))) << text.toStdString();
    EXPECT_FALSE(s.isConnected());
    resetOpcServerRegistry();
}

// --- Raw peers that break the protocol: each ends the connection with a clear reason. ---

struct Hostile {
    // Label shown by SCOPED_TRACE.
    const char* name;
    // Run by the RawPeer on the socket it accepts. Each script plays one way of breaking the
    // protocol.
    RawPeer::Script script;
    // A substring the error text must contain.
    const char* reasonContains;
};

// Each case opens a bare UaConnection with a 1500 ms timeout. open returns false, the error
// carries the expected reason, and the connection is left closed.
TEST(UaClientHostilePeer, BrokenMessagesEndTheConnectionWithAClearReason) {
    const Hostile cases[] = {
        {"garbage", [](int s) { RawPeer::sendAll(s, QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n")); }, "non valido"},
        {"message over the negotiated size",
         [](int s) {
             // An acknowledge message whose header claims a size well above any negotiated limit.
             QByteArray huge("ACKF");
             huge.append(QByteArray::fromHex("00a00f00"));  // 1 MB
             RawPeer::sendAll(s, huge);
         },
         "oltre il limite"},
        {"chunks without end",
         [](int s) {
             RawPeer::sendAll(s, RawPeer::acknowledge());
             const QByteArray open = RawPeer::readMessage(s);
             QByteArray chunk = RawPeer::openResponse(open).left(79);  // headers up to the request id
             // Byte 3 is the chunk type. 'C' marks an intermediate chunk, so no chunk ever closes
             // the message.
             chunk[3] = 'C';
             chunk.append(QByteArray(40, 'x'));
             // The size field at offset 4 is rewritten, little-endian, to the chunk's new length.
             // This keeps each chunk well-formed on its own.
             qToLittleEndian(static_cast<quint32>(chunk.size()), chunk.data() + 4);
             // The loop sends until the client stops reading and a send fails, or 100000 chunks
             // have gone out.
             for (int i = 0; i < 100000 && RawPeer::sendSome(s, chunk); ++i) {
             }
         },
         "parti"},
        {"truncated message",
         [](int s) {
             RawPeer::sendAll(s, RawPeer::acknowledge());
             const QByteArray open = RawPeer::readMessage(s);
             // Only the first 40 bytes of the response go out, and then the script ends. The
             // expected reason is that the peer closed the connection.
             RawPeer::sendAll(s, RawPeer::openResponse(open).left(40));
         },
         "chiuso la connessione"},
        {"unknown type id",
         [](int s) {
             RawPeer::sendAll(s, RawPeer::acknowledge());
             const QByteArray open = RawPeer::readMessage(s);
             // The response carries 9999 as its type id, which the client does not know.
             RawPeer::sendAll(s, RawPeer::openResponse(open, 9999));
         },
         "sconosciuto"},
        {"no answer",
         [](int s) {
             RawPeer::sendAll(s, RawPeer::acknowledge());
             // The open request is read but never answered. The blocking recv keeps the socket
             // open until the client closes it.
             RawPeer::readMessage(s);
             char c;
             ::recv(s, &c, 1, 0);  // until the client gives up
         },
         "non risponde"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(c.script);
        ua::UaConnection connection(1500);
        QString error;
        EXPECT_FALSE(connection.open(peer.url(), &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reasonContains))) << error.toStdString();
        EXPECT_FALSE(connection.isOpen());
    }
}

TEST(UaClientHostilePeer, ConnectThroughTheObjectModelFailsWithTheReason) {
    resetOpcServerRegistry();
    opcServerRegistry().setCallTimeout(1500);
    // The raw connection error reaches the object model as RPC_S_SERVER_UNAVAILABLE with a
    // non-empty text. A discovery endpoint that answers garbage makes GetOPCServers fail the same
    // way.
    RawPeer peer([](int s) { RawPeer::sendAll(s, QByteArray(64, '\xff')); });
    OPCServer s;
    QString text;
    EXPECT_EQ(errorOf([&] { s.Connect(peer.url()); }, &text), OpcErrors::RPC_S_SERVER_UNAVAILABLE);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(s.isConnected());
    // A discovery endpoint that answers garbage: the computer's servers cannot be listed.
    RawPeer discovery([](int s) { RawPeer::sendAll(s, QByteArray(64, '\xff')); });
    opcServerRegistry().setDiscoveryPort(discovery.port());
    EXPECT_EQ(errorOf([&] { s.GetOPCServers(QStringLiteral("127.0.0.1")); }, &text), OpcErrors::RPC_S_SERVER_UNAVAILABLE);
    EXPECT_FALSE(text.isEmpty());
    resetOpcServerRegistry();
}

}  // namespace

// --- Servers that misbehave after the handshake ---

namespace hostile {

using Answer = ScriptedUaServer::Answer;
using Request = ScriptedUaServer::Request;

// The acknowledgements (subscription, sequence) that the client's Publish requests carried.
QVector<QPair<quint32, quint32>> acknowledged(const ScriptedUaServer& server) {
    // Each PublishRequest body starts with the array of acknowledgements: a length, then pairs of
    // u32 subscription id and u32 sequence number. Other requests are skipped.
    QVector<QPair<quint32, quint32>> acks;
    for (const Request& r : server.requests()) {
        if (r.type != ua::Msg::PublishRequest) continue;
        ua::UaReader in(r.body);
        const qint32 n = in.arrayLength(8);
        for (qint32 i = 0; i < n; ++i) {
            // The subscription id is read into its own statement first, so the two reads happen in
            // wire order.
            const quint32 subscription = in.u32();
            acks.append({subscription, in.u32()});
        }
    }
    return acks;
}

}  // namespace hostile

// An array variant is written by hand: the type byte with 0x80 set, an i32 length, the elements,
// then a trailing marker u32. Up to MaxValueElements the values are kept. Over it, values is empty
// and omitted holds the length, but the reader still consumes every element, since the marker is
// read back intact.
TEST(UaDecoding, AnArrayOverTheElementLimitIsReadPastAndLeftOut) {
    struct Case {
        const char* name;
        ua::BuiltIn type;
        qint32 length;
    } cases[] = {
        {"Boolean at the limit", ua::BuiltIn::Boolean, ua::MaxValueElements},
        {"Boolean over the limit", ua::BuiltIn::Boolean, ua::MaxValueElements + 1},
        {"Double over the limit", ua::BuiltIn::Double, ua::MaxValueElements + 1},
        {"String over the limit", ua::BuiltIn::String, ua::MaxValueElements + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ua::UaWriter w;
        w.u8(0x80 | static_cast<quint8>(c.type));
        w.i32(c.length);
        for (qint32 i = 0; i < c.length; ++i) {
            if (c.type == ua::BuiltIn::Boolean) w.boolean(true);
            if (c.type == ua::BuiltIn::Double) w.f64(i);
            if (c.type == ua::BuiltIn::String) w.string(QStringLiteral("ab"));
        }
        w.u32(0xCAFEF00Du);  // what follows the value in its message
        ua::UaReader r(w.buffer());
        const ua::Variant v = r.variant();
        const bool kept = c.length <= ua::MaxValueElements;
        EXPECT_EQ(v.values.size(), kept ? c.length : 0);
        EXPECT_EQ(v.omitted, kept ? 0 : c.length);
        EXPECT_EQ(r.u32(), 0xCAFEF00Du);
    }
}

// One Publish carrying a Boolean array of 24 million elements (under the message limit): the item
// turns bad and the error list hears of it once, however often it comes; a value that fits makes
// the item good again.
TEST(UaClientHostileServer, AValueOverTheElementLimitMakesTheItemBadAndIsReportedOnce) {
    resetOpcServerRegistry();
    // The scripted server answers nothing else while it sends its 48 MB: the status reads wait.
    opcServerRegistry().setCallTimeout(30000);
    // When the client creates its monitored item, the script pushes three notifications for
    // subscription 1. Sequences 1 and 2 carry the oversize Boolean array and sequence 3 carries
    // 2.5. The handle is the first one the request names.
    ScriptedUaServer server([](ScriptedUaServer& self, const hostile::Request& r) {
        if (r.type == ua::Msg::CreateMonitoredItemsRequest) {
            const quint32 handle = ScriptedUaServer::clientHandlesOf(r).value(0);
            self.publish(
                ScriptedUaServer::publishBody(1, 1, {{handle, ScriptedUaServer::booleanArray(24'000'000)}}));
            self.publish(
                ScriptedUaServer::publishBody(1, 2, {{handle, ScriptedUaServer::booleanArray(24'000'000)}}));
            self.publish(ScriptedUaServer::publishBody(1, 3, {{handle, ScriptedUaServer::doubleValue(2.5)}}));
        }
        return hostile::Answer::plain();
    });
    OPCServer s;
    s.Connect(server.url());
    QStringList reports;
    // itemFailure is connected before the group exists, so the very first report is caught.
    QObject::connect(&s, &OPCServer::itemFailure, [&](const QString& id, qint32, const QString& text) {
        reports << id + QStringLiteral(": ") + text;
    });
    auto g = s.OPCGroups().Add(QStringLiteral("G"));
    QList<qint32> qualities;
    QObject::connect(
        g.get(), &OPCGroup::DataChange,
        [&](qint32, qint32, const OneBasedArray<qint32>&, const OneBasedArray<OpcVariant>&,
            const OneBasedArray<qint32>& q, const OneBasedArray<QDateTime>&) { qualities << q[1]; });
    auto item = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Grande"), 1);
    ASSERT_TRUE(item);
    ASSERT_TRUE(spinUntil([&] { return item->Value() == OpcVariant::r8(2.5); }, 30000));
    ASSERT_EQ(reports.size(), 1) << reports.join(u'\n').toStdString();
    EXPECT_TRUE(reports.first().startsWith(QStringLiteral("ns=1;s=Grande: ")))
        << reports.first().toStdString();
    // Only two events come: quality 0 for the first oversize value and 192 for 2.5. The second
    // oversize value brings no event, and it adds no report either.
    EXPECT_EQ(qualities, (QList<qint32>{0, 192}));
    EXPECT_EQ(item->Quality(), 192);
}

// Publish responses naming subscriptions the client never made (with gaps in their sequence
// numbers): nothing of them is kept, asked for again or acknowledged.
TEST(UaClientHostileServer, NotificationsOfUnknownSubscriptionsAreNeitherKeptNorAskedForNorAcknowledged) {
    resetOpcServerRegistry();
    opcServerRegistry().setCallTimeout(3000);
    // Subscriptions 1000 to 1099 each send sequences 1 and 9, so each has a gap. After them comes
    // sequence 1 of subscription 1, the one the client made.
    ScriptedUaServer server([](ScriptedUaServer& self, const hostile::Request& r) {
        if (r.type == ua::Msg::CreateMonitoredItemsRequest) {
            const quint32 handle = ScriptedUaServer::clientHandlesOf(r).value(0);
            for (quint32 id = 1000; id < 1100; ++id) {
                self.publish(
                    ScriptedUaServer::publishBody(id, 1, {{handle, ScriptedUaServer::doubleValue(9)}}));
                self.publish(
                    ScriptedUaServer::publishBody(id, 9, {{handle, ScriptedUaServer::doubleValue(9)}}));
            }
            self.publish(ScriptedUaServer::publishBody(1, 1, {{handle, ScriptedUaServer::doubleValue(2.5)}}));
        }
        return hostile::Answer::plain();
    });
    OPCServer s;
    s.Connect(server.url());
    auto g = s.OPCGroups().Add(QStringLiteral("G"));
    auto item = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Valore"), 1);
    ASSERT_TRUE(item);
    ASSERT_TRUE(spinUntil([&] { return item->Value() == OpcVariant::r8(2.5); }, 10000));
    // The notification of the client's own subscription is acknowledged with the next Publish.
    ASSERT_TRUE(spinUntil([&] { return hostile::acknowledged(server).contains({1u, 1u}); }));
    // Despite the gaps, no RepublishRequest is sent, and every acknowledgement names subscription
    // 1.
    EXPECT_EQ(server.count(ua::Msg::RepublishRequest), 0);
    for (const auto& [subscription, sequence] : hostile::acknowledged(server))
        EXPECT_EQ(subscription, 1u) << sequence;
}

TEST(UaClientHostileServer, ConnectFailsOnAServerSilentAfterTheSessionAndABrowseWithoutAnswerIsAnError) {
    resetOpcServerRegistry();
    opcServerRegistry().setCallTimeout(1500);
    {
        // The first server never answers a Read. Connect fails with a text after sending
        // ActivateSession exactly once, so the read after activation belongs to Connect.
        ScriptedUaServer server([](ScriptedUaServer&, const hostile::Request& r) {
            return r.type == ua::Msg::ReadRequest ? hostile::Answer::silent() : hostile::Answer::plain();
        });
        OPCServer s;
        QString text;
        EXPECT_NE(errorOf([&] { s.Connect(server.url()); }, &text), 0);
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(s.isConnected());
        EXPECT_EQ(server.count(ua::Msg::ActivateSessionRequest), 1);
    }
    {
        // The second server never answers a Browse. Connect succeeds, but ShowBranches raises an
        // error with a text.
        ScriptedUaServer server([](ScriptedUaServer&, const hostile::Request& r) {
            return r.type == ua::Msg::BrowseRequest ? hostile::Answer::silent() : hostile::Answer::plain();
        });
        OPCServer s;
        s.Connect(server.url());
        auto b = s.CreateBrowser();
        b->MoveToRoot();
        QString text;
        EXPECT_NE(errorOf([&] { b->ShowBranches(); }, &text), 0);
        EXPECT_FALSE(text.isEmpty());
    }
    resetOpcServerRegistry();
}

// Every answer after the handshake comes a second late, within the call timeout of 1.5 s each:
// Connect as a whole still ends within one call timeout, before it gets as far as activating the
// session.
TEST(UaClientHostileServer, ConnectToAServerThatAnswersEveryRequestLateEndsWithinOneCallTimeout) {
    resetOpcServerRegistry();
    opcServerRegistry().setCallTimeout(1500);
    // Every request after Hello and OpenChannel is delayed 1 s, under the 1.5 s call timeout.
    // Connect still fails, and no ActivateSession is ever counted.
    ScriptedUaServer server([](ScriptedUaServer&, const hostile::Request& r) {
        if (r.type != ScriptedUaServer::Hello && r.type != ScriptedUaServer::OpenChannel)
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        return hostile::Answer::plain();
    });
    OPCServer s;
    EXPECT_NE(errorOf([&] { s.Connect(server.url()); }), 0);
    EXPECT_FALSE(s.isConnected());
    EXPECT_EQ(server.count(ua::Msg::ActivateSessionRequest), 0);
    resetOpcServerRegistry();
}
