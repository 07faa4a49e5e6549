// Large received values: a byte string is one value, held as its bytes.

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
#include "UaPeer.h"

namespace {

using Answer = ScriptedUaServer::Answer;
using Request = ScriptedUaServer::Request;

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

}  // namespace

// A ByteString is one value: the item's value is an array of its bytes (VT_UI1 elements from 0),
// equal to one made element by element.
TEST(UaValueLimits, AByteStringUnderTheLimitArrivesAsOneValueWithItsBytes) {
    resetOpcServerRegistry();
    opcServerRegistry().setCallTimeout(3000);
    QByteArray bytes(200'000, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    ScriptedUaServer server([bytes](ScriptedUaServer& self, const Request& r) {
        if (r.type == ua::Msg::CreateMonitoredItemsRequest) {
            const quint32 handle = ScriptedUaServer::clientHandlesOf(r).value(0);
            self.publish(
                ScriptedUaServer::publishBody(1, 1, {{handle, ScriptedUaServer::byteStringValue(bytes)}}));
        }
        return Answer::plain();
    });
    OPCServer s;
    s.Connect(server.url());
    auto g = s.OPCGroups().Add(QStringLiteral("G"));
    Heard heard;
    heard.listen(s, *g);
    auto item = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Bytes"), 1);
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
