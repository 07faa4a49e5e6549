// The network tree on a fake network.
#include <gtest/gtest.h>

#include "AppError.h"
#include "FakeNetwork.h"
#include "NetResource.h"

namespace {

// Joins each child's short name, type name, numeric type and remote name with '|', in enumeration
// order, so one comparison checks the names, the types and the order together.
QStringList describe(NetResources& list) {
    QStringList r;
    for (NetResource* n : list.NewEnum())
        r << QStringLiteral("%1|%2|%3|%4").arg(n->ShortName(), n->ResourceTypeName()).arg(qint32(n->ResourceType())).arg(n->RemoteName());
    return r;
}

// Walks the default tree of FakeNetwork from the root down to one server, checking each level's
// children as the tree is built.
TEST(NetResource, WalksProvidersDomainsComputersSharesAndPrinters) {
    auto net = std::make_shared<FakeNetwork>();
    NetResource root(net);
    EXPECT_TRUE(root.isRoot());
    EXPECT_EQ(describe(root.Children()), QStringList{"Rete di prova|Network|6|Rete di prova"});
    // Children are numbered from 1: on the three shares below, Item(0) and Item(4) both miss.
    NetResource* provider = root.Children().Item(1);
    ASSERT_TRUE(provider);
    EXPECT_FALSE(provider->isRoot());
    // A string looks a child up by its remote name; for the domain that name is the same as its
    // short name.
    NetResource* domain = provider->Children().Item(QStringLiteral("IMPIANTO"));
    ASSERT_TRUE(domain);
    EXPECT_EQ(describe(domain->Children()),
              (QStringList{"SCADA1|Server|2|\\\\SCADA1", "PLC-GW|Server|2|\\\\PLC-GW"}));
    NetResource* scada = domain->Children().Item(QStringLiteral("\\\\SCADA1"));
    EXPECT_EQ(scada->Comment(), "Sala controllo");
    // Disk shares first, then the shared printer; the queue that is no share is left out.
    EXPECT_EQ(describe(scada->Children()), (QStringList{"Dati|Share|3|\\\\SCADA1\\Dati", "Progetti|Share|3|\\\\SCADA1\\Progetti",
                                                        "Laser|Printer|255|\\\\SCADA1\\Laser"}));
    EXPECT_EQ(scada->Children().Count(), 3);
    // Lookups that miss give nothing, without an error.
    EXPECT_EQ(scada->Children().Item(0), nullptr);
    EXPECT_EQ(scada->Children().Item(4), nullptr);
    // The name lookup tells case apart: "dati" does not find "Dati".
    EXPECT_EQ(scada->Children().Item(QStringLiteral("\\\\SCADA1\\dati")), nullptr);
}

TEST(NetResource, ListsOnceAndRetriesAnUnreachableNetwork) {
    auto net = std::make_shared<FakeNetwork>();
    // The empty key is the one the root's listing is read from (see disk[QString()] below), so the
    // root itself cannot be listed.
    net->unreachable.insert(QString());
    NetResource root(net);
    EXPECT_EQ(root.Children().Count(), 0);
    // A failed listing gives an empty list but leaves listed() false, so the next Children() asks
    // the network again.
    EXPECT_FALSE(root.listed());
    net->unreachable.clear();
    EXPECT_EQ(root.Children().Count(), 1) << "a later access lists again";
    // calls counts the requests to the fake network; once a listing has succeeded, further
    // Children() calls make none.
    const int calls = net->calls;
    root.Children();
    root.Children();
    EXPECT_EQ(net->calls, calls) << "listed once";
}

// Short names are what follows the last backslash ("\\\\H\\a\\b" gives "b"), and display code 12
// has no type name.
TEST(NetResource, NamesTypesAndCollectionEdges) {
    struct Case {
        const char* remote;
        quint32 display;
        const char* shortName;
        const char* typeName;
    } cases[] = {{"\\\\SCADA1\\Dati", 3, "Dati", "Share"}, {"IMPIANTO", 1, "IMPIANTO", "Domain"},
                 {"", 0, "", "Generic"},                  {"x", 7, "x", "Root"},
                 {"\\\\H\\a\\b", 8, "b", "AdminShare"},    {"y", 11, "y", "NDSContainer"},
                 {"z", 12, "z", ""}};
    auto net = std::make_shared<FakeNetwork>();
    QList<NetResourceRecord> entries;
    // The entries go in table order under the root's key, so Item(i + 1) is cases[i].
    for (const Case& c : cases) entries << FakeNetwork::entry(c.display, QString::fromUtf8(c.remote));
    net->disk[QString()] = entries;
    NetResource root(net);
    ASSERT_EQ(root.Children().Count(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].remote);
        NetResource* r = root.Children().Item(i + 1);
        EXPECT_EQ(r->ShortName(), QString::fromUtf8(cases[i].shortName));
        EXPECT_EQ(r->ResourceTypeName(), QString::fromUtf8(cases[i].typeName));
    }
    NetResources& list = root.Children();
    list.Remove(QStringLiteral("x"));
    // After the "x" entry is gone, index 1 still names the first remaining entry.
    list.Remove(1);
    EXPECT_EQ(list.Count(), int(std::size(cases)) - 2);
    // Unlike Item, which returns null on a miss, Remove throws AppError for a missing name or an
    // index out of range.
    EXPECT_THROW(list.Remove(QStringLiteral("x")), AppError);
    EXPECT_THROW(list.Remove(99), AppError);

    // Two entries with one remote name: the second fails, and the caller hears of it.
    net->disk[QString()] = {FakeNetwork::entry(2, QStringLiteral("\\\\A")), FakeNetwork::entry(2, QStringLiteral("\\\\A"))};
    // The duplicate is only found when Children() first lists the entries, and that call throws
    // AppError number 457.
    NetResource dup(net);
    try {
        dup.Children();
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.Number(), 457);
    }
}

}  // namespace
