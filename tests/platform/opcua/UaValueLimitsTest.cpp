// Received values that would take too much once decoded: a string or byte string over its size
// limit, and values that together pass what one message may decode. Each is read past without
// keeping any of it; its item turns bad and the error list hears of it once.

#include <gtest/gtest.h>

#include <QMap>
#include <functional>

#include "OPCGroup.h"
#include "OPCItem.h"
#include "OPCServer.h"
#include "OpcServerRegistry.h"
#include "UaBinary.h"
#include "UaConnection.h"
#include "UaMapping.h"
#include "TestSupport.h"
#include "UaPeer.h"

namespace {

using Answer = ScriptedUaServer::Answer;
using Request = ScriptedUaServer::Request;
using Limit = ua::Variant::Limit;

constexpr quint32 Marker = 0xCAFEF00Du;  // what follows the value in its message

// What the items of a group heard: each DataChange's quality by client handle, in order, and the
// error rows of the server.
struct Heard {
    QMap<qint32, QList<qint32>> qualities;
    QStringList reports;
    void listen(OPCServer& s, OPCGroup& g) {
        QObject::connect(&s, &OPCServer::itemFailure, [this](const QString& id, qint32, const QString& text) {
            reports << id + QStringLiteral(": ") + text;
        });
        QObject::connect(
            &g, &OPCGroup::DataChange,
            [this](qint32, qint32 n, const OneBasedArray<qint32>& h, const OneBasedArray<OpcVariant>&,
                   const OneBasedArray<qint32>& q, const OneBasedArray<QDateTime>&) {
                for (qint32 i = 1; i <= n; ++i) qualities[h[i]] << q[i];
            });
    }
};

QByteArray big(qsizetype n) { return QByteArray(n, 'x'); }

// A scripted server that answers the monitored items it is asked to make with these Publish bodies
// (made from their client handles, subscription 1), and a group G on it whose items are heard.
struct PublishingServer {
    using Bodies = std::function<QVector<QByteArray>(const QVector<quint32>& handles)>;
    explicit PublishingServer(Bodies bodies)
        : server([bodies](ScriptedUaServer& self, const Request& r) {
              if (r.type == ua::Msg::CreateMonitoredItemsRequest)
                  for (const QByteArray& body : bodies(ScriptedUaServer::clientHandlesOf(r))) self.publish(body);
              return Answer::plain();
          }) {
        s.Connect(server.url());
        g = s.OPCGroups().Add(QStringLiteral("G"));
        heard.listen(s, *g);
    }
    ScriptedUaServer server;
    OPCServer s;
    std::shared_ptr<OPCGroup> g;
    Heard heard;
};

}  // namespace

TEST(UaValueLimits, AStringOrByteStringOverTheSizeLimitIsReadPastWithoutKeepingIt) {
    struct Case {
        const char* name;
        std::function<void(ua::UaWriter&)> write;  // the variant
        qint32 omitted;                            // 0: kept
    } cases[] = {
        {"ByteString of 30,000,000 bytes",
         [](ua::UaWriter& w) {
             w.u8(static_cast<quint8>(ua::BuiltIn::ByteString));
             w.byteString(big(30'000'000));
         },
         30'000'000},
        {"ByteString at the limit",
         [](ua::UaWriter& w) {
             w.u8(static_cast<quint8>(ua::BuiltIn::ByteString));
             w.byteString(big(ua::MaxValueBytes));
         },
         0},
        {"String over the limit",
         [](ua::UaWriter& w) {
             w.u8(static_cast<quint8>(ua::BuiltIn::String));
             w.string(QString(ua::MaxValueBytes + 1, u's'));
         },
         ua::MaxValueBytes + 1},
        {"String array with one element over the limit",
         [](ua::UaWriter& w) {
             w.u8(0x80 | static_cast<quint8>(ua::BuiltIn::String));
             w.i32(3);
             w.string(QStringLiteral("a"));
             w.string(QString(ua::MaxValueBytes + 1, u's'));
             w.string(QStringLiteral("b"));
         },
         ua::MaxValueBytes + 1},
        {"LocalizedText whose text is over the limit",
         [](ua::UaWriter& w) {
             w.u8(static_cast<quint8>(ua::BuiltIn::LocalizedText));
             w.localizedText(ua::LocalizedText{QStringLiteral("it"), QString(2'000'000, u't')});
         },
         2'000'000},
        {"ExtensionObject whose body is over the limit",
         [](ua::UaWriter& w) {
             w.u8(static_cast<quint8>(ua::BuiltIn::ExtensionObject));
             w.extensionObject(ua::ExtensionObject{ua::NodeId::num(5001, 1), 1, big(3'000'000)});
         },
         3'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ua::UaWriter w;
        c.write(w);
        w.u32(Marker);
        ua::UaReader r(w.buffer());
        const ua::Variant v = r.variant();
        EXPECT_EQ(r.u32(), Marker);
        EXPECT_EQ(v.omitted, c.omitted);
        if (c.omitted) {
            EXPECT_EQ(v.omittedBy, Limit::Bytes);
            EXPECT_TRUE(v.values.isEmpty());
            continue;
        }
        // Kept as one value; the object model sees its bytes as the elements of a VT_UI1 array.
        ASSERT_EQ(v.values.size(), 1);
        EXPECT_EQ(std::get<QByteArray>(v.values.first()).size(), ua::MaxValueBytes);
        const OpcVariant bytes = ua::toOpcVariant(v);
        EXPECT_EQ(bytes.vt(), VarType::VT_ARRAY | VarType::VT_UI1);
        EXPECT_EQ(bytes.LBound(), 0);
        EXPECT_EQ(bytes.UBound(), ua::MaxValueBytes - 1);
        EXPECT_EQ(bytes.element(ua::MaxValueBytes - 1), OpcVariant::ui1('x'));
    }
}

// A value over its size limit in a Publish: the item turns bad and the error list hears of it once,
// however often it comes; a value that fits makes the item good again.
TEST(UaValueLimits, AStringOrByteStringOverTheSizeLimitMakesTheItemBadAndIsReportedOnce) {
    const struct {
        const char* name;
        QByteArray value;
        const char* text;
    } cases[] = {
        {"ByteString of 30,000,000 bytes", ScriptedUaServer::byteStringValue(big(30'000'000)),
         "Valore troppo grande: 30000000 byte (al massimo 1000000)"},
        {"String of 1,000,001 bytes", ScriptedUaServer::stringValue(ua::MaxValueBytes + 1),
         "Valore troppo grande: 1000001 byte (al massimo 1000000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetOpcServerRegistry();
        // The scripted server answers nothing else while it sends its 30 MB: the status reads wait.
        opcServerRegistry().setCallTimeout(30000);
        const QByteArray value = c.value;
        PublishingServer plant([value](const QVector<quint32>& handles) {
            const quint32 handle = handles.value(0);
            return QVector<QByteArray>{
                ScriptedUaServer::publishBody(1, 1, {{handle, value}}),
                ScriptedUaServer::publishBody(1, 2, {{handle, value}}),
                ScriptedUaServer::publishBody(1, 3, {{handle, ScriptedUaServer::doubleValue(2.5)}})};
        });
        Heard& heard = plant.heard;
        auto item = plant.g->OPCItems().AddItem(QStringLiteral("ns=1;s=Grande"), 1);
        ASSERT_TRUE(item);
        ASSERT_TRUE(spinUntil([&] { return item->Value() == OpcVariant::r8(2.5); }, 30000));
        EXPECT_EQ(heard.reports, QStringList{QStringLiteral("ns=1;s=Grande: ") + QLatin1String(c.text)});
        EXPECT_EQ(heard.qualities.value(1), (QList<qint32>{0, 192}));
        EXPECT_EQ(item->Quality(), 192);
    }
    resetOpcServerRegistry();
}

// A ByteString within the limit is one value: the item's value is an array of its bytes (VT_UI1
// elements from 0), equal to one made element by element.
TEST(UaValueLimits, AByteStringUnderTheLimitArrivesAsOneValueWithItsBytes) {
    resetOpcServerRegistry();
    opcServerRegistry().setCallTimeout(3000);
    QByteArray bytes(200'000, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    PublishingServer plant([bytes](const QVector<quint32>& handles) {
        return QVector<QByteArray>{
            ScriptedUaServer::publishBody(1, 1, {{handles.value(0), ScriptedUaServer::byteStringValue(bytes)}})};
    });
    Heard& heard = plant.heard;
    auto item = plant.g->OPCItems().AddItem(QStringLiteral("ns=1;s=Bytes"), 1);
    ASSERT_TRUE(item);
    ASSERT_TRUE(spinUntil([&] { return item->Value().isArray(); }, 10000));
    const OpcVariant& v = item->Value();
    EXPECT_EQ(item->Quality(), 192);
    EXPECT_EQ(v.vt(), VarType::VT_ARRAY | VarType::VT_UI1);
    EXPECT_EQ(v.LBound(), 0);
    EXPECT_EQ(v.UBound(), bytes.size() - 1);
    for (qint32 i : {0, 1, 250, 251, 199'999})
        EXPECT_EQ(v.element(i), OpcVariant::ui1(static_cast<quint8>(i % 251))) << i;
    QVector<OpcVariant> elements;
    for (char b : bytes) elements << OpcVariant::ui1(static_cast<quint8>(b));
    EXPECT_EQ(v, OpcVariant::array(VarType::VT_UI1, elements));
    EXPECT_TRUE(heard.reports.isEmpty()) << heard.reports.join(u'\n').toStdString();
    resetOpcServerRegistry();
}

// One Publish with a Boolean array of the largest length allowed for each of 16 items: more than
// one message may decode. The first values are kept; the ones past the budget leave their items bad,
// each reported once though the same Publish comes again; a value that fits makes them good again.
TEST(UaValueLimits, ValuesPastWhatOneMessageMayDecodeAreLeftOutAndEachItemIsReportedOnce) {
    constexpr int Items = 16;
    resetOpcServerRegistry();
    opcServerRegistry().setCallTimeout(30000);
    PublishingServer plant([](const QVector<quint32>& handles) {
        QVector<QPair<quint32, QByteArray>> arrays, doubles;
        for (quint32 handle : handles) {
            arrays.append({handle, ScriptedUaServer::booleanArray(ua::MaxValueElements)});
            doubles.append({handle, ScriptedUaServer::doubleValue(2.5)});
        }
        return QVector<QByteArray>{ScriptedUaServer::publishBody(1, 1, arrays),
                                   ScriptedUaServer::publishBody(1, 2, arrays),
                                   ScriptedUaServer::publishBody(1, 3, doubles)};
    });
    Heard& heard = plant.heard;
    auto& g = plant.g;
    QStringList ids;
    for (int i = 1; i <= Items; ++i) ids << QStringLiteral("ns=1;s=Vettore%1").arg(i);
    g->OPCItems().prepareAdd(ids);
    std::vector<std::shared_ptr<OPCItem>> items;
    for (int i = 0; i < Items; ++i) items.push_back(g->OPCItems().AddItem(ids.at(i), i + 1));
    ASSERT_TRUE(std::all_of(items.begin(), items.end(), [](const auto& item) { return item != nullptr; }));
    ASSERT_TRUE(spinUntil(
        [&] {
            return std::all_of(items.begin(), items.end(),
                               [](const auto& item) { return item->Value() == OpcVariant::r8(2.5); });
        },
        30000));
    // Each item in the order of the notification: kept (its array, then 2.5) or left out.
    int kept = 0;
    QStringList expected;
    for (qint32 handle = 1; handle <= Items; ++handle) {
        SCOPED_TRACE(handle);
        const QList<qint32> q = heard.qualities.value(handle);
        if (q == QList<qint32>{192, 192} && kept == handle - 1) {
            ++kept;
            continue;
        }
        EXPECT_EQ(q, (QList<qint32>{0, 192}));
        expected << ids.at(handle - 1) + QStringLiteral(
                                             ": Valore tralasciato: i valori di un solo messaggio "
                                             "del server superano 64 MB");
    }
    EXPECT_GE(kept, 1);
    EXPECT_LT(kept, Items);
    EXPECT_EQ(heard.reports, expected);
    resetOpcServerRegistry();
}
