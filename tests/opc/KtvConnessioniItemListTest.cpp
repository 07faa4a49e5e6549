// Item list values, writes, server texts and the error list.

#include <QLocale>
#include <optional>

#include "OpcTreeFixture.h"

namespace {

using ItemList = OpcTree;

const QString Seno = QStringLiteral("Segnali.Seno");
const QString Rampa = QStringLiteral("Segnali.Rampa");

// Italian number and date forms for the duration of a test.
class ItalianLocale {
public:
    // saved_ is built before this body runs, so it holds the locale that was the default until
    // now.
    ItalianLocale() { QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy)); }
    // Restores that default even when the test leaves early, so other tests keep their own locale.
    ~ItalianLocale() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

TEST_F(ItemList, DataChangesFillValueQualityAndTimeOfTheirRows) {
    ItalianLocale italian;
    // Values are set on the simulator before the branch exists, so the first read already returns
    // them.
    sim().setValue(Seno, OpcVariant::r8(12.5));
    sim().setQuality(Rampa, 216);
    auto b = branch({Seno, Rampa, QStringLiteral("Segnali.Vettore")});
    tree->Avvia(b.server);
    // Nothing is shown until the clock moves on and the first data change arrives.
    EXPECT_EQ(row(b.items[0])->text(1), QString());
    clock->advanceBy(1000);
    // The value is in Italian form, with a comma.
    EXPECT_EQ(row(b.items[0])->text(1), QStringLiteral("12,5"));
    EXPECT_EQ(row(b.items[0])->text(2), QStringLiteral("Good"));
    EXPECT_EQ(row(b.items[0])->text(3), QStringLiteral("02/03/26 10:00:00"));  // when the value was read
    // Quality 216 is shown as "Local Override".
    EXPECT_EQ(row(b.items[1])->text(2), QStringLiteral("Local Override"));
    // An array value is shown between parentheses.
    EXPECT_TRUE(row(b.items[2])->text(1).startsWith(u'('));

    // Only what changed is touched; a stopped item keeps its last texts.
    tree->Ferma(b.items[1]);
    sim().setValue(Rampa, OpcVariant::r8(99));
    clock->advanceBy(1000);
    // The sine value did not change, so its time cell is not rewritten.
    EXPECT_EQ(row(b.items[0])->text(3), QStringLiteral("02/03/26 10:00:00"));  // when the value was read
    // The stopped ramp keeps its last quality text even though its value changed on the server.
    EXPECT_EQ(row(b.items[1])->text(2), QStringLiteral("Local Override"));
}

TEST_F(ItemList, ANoticeForADeletedItemUpdatesTheOthersOnly) {
    auto b = branch({Seno, Rampa});
    auto gone = addItem(b.group, QStringLiteral("Segnali.Booleano"));
    // The handle is the item's key without its first character, read as a number; it is taken
    // before the item is deleted.
    const qint32 goneHandle = KtvConnessioni::Key(gone).mid(1).toInt();
    tree->Elimina(gone);
    auto handle = [](QTreeWidgetItem* n) { return KtvConnessioni::Key(n).mid(1).toInt(); };
    // The deleted item's handle sits between two live ones, so the notice must skip it and still
    // update the entries on either side.
    tree->AggiornaItem(1, 3, {handle(b.items[0]), goneHandle, handle(b.items[1])},
                       {OpcVariant::i4(1), OpcVariant::i4(2), OpcVariant::null()}, {192, 192, 0},
                       {at("2026-03-02 10:00:00"), at("2026-03-02 10:00:00"), at("2026-03-02 10:00:00")});
    EXPECT_EQ(row(b.items[0])->text(1), QStringLiteral("1"));
    EXPECT_EQ(row(b.items[1])->text(1), QString());  // a null value has no text: the cell stays
    // Quality 0 is still applied to the row, as "Bad".
    EXPECT_EQ(row(b.items[1])->text(2), QStringLiteral("Bad"));
    // The deleted item's row does not come back.
    EXPECT_EQ(lvItem.topLevelItemCount(), 2);
}

TEST_F(ItemList, NoticesAfterTheListsAreGoneAreDropped) {
    auto* list = new QTreeWidget;
    auto* errorsList = new QTreeWidget;
    // A second tree with its own item and error lists, so they can be deleted while its server is
    // running.
    KtvConnessioni other;
    other.Init(&tv, list, errorsList, {});
    auto s = other.AddServer(SimulationServer::ProgID, {});
    auto g = other.AddGroup(KtvConnessioni::Key(s), QStringLiteral("G"), 0, 0, 1000, {}, true, 0);
    other.AddItem(KtvConnessioni::Key(g), Seno);
    other.Avvia(s);
    delete list;
    delete errorsList;
    // Data changes and the shutdown notice arrive after both lists are gone.
    clock->advanceBy(3000);
    sim().sendShutdown(QStringLiteral("fine"));
    // The server still disconnects on shutdown.
    EXPECT_FALSE(opcServer(s)->isConnected());
}

TEST(ItemTexts, ValuesAndQualities) {
    ItalianLocale italian;
    // Builds a one-dimensional array of 16-bit integers.
    auto arr = [](std::initializer_list<int> v) {
        QVector<OpcVariant> e;
        for (int x : v) e << OpcVariant::i2(static_cast<qint16>(x));
        return OpcVariant::array(VarType::VT_I2, e, 1);
    };
    // Array elements are joined by ", " inside parentheses, even when there is only one.
    EXPECT_EQ(KtvConnessioni::TestoValore(arr({1, 2, 3})), QStringLiteral("(1, 2, 3)"));
    EXPECT_EQ(KtvConnessioni::TestoValore(arr({7})), QStringLiteral("(7)"));
    EXPECT_EQ(KtvConnessioni::TestoValore(OpcVariant::r4(2.5f)), QStringLiteral("2,5"));
    // An empty variant gives an empty text, while an empty array and a null value raise an error.
    EXPECT_EQ(KtvConnessioni::TestoValore(OpcVariant()), QString());
    EXPECT_NE(errorOf([&] { KtvConnessioni::TestoValore(arr({})); }), 0);
    EXPECT_NE(errorOf([] { KtvConnessioni::TestoValore(OpcVariant::null()); }), 0);

    // Each known quality code maps to its name; any other, including negative ones, is shown as
    // "Qualità N°" followed by the number.
    const std::pair<qint32, const char*> qualities[] = {
        {0, "Bad"},           {4, "Config Error"},  {8, "Not Connected"}, {12, "Device Failure"}, {16, "Sensor Failure"},
        {20, "Last Known"},   {24, "Comm Failure"}, {28, "Out of Service"}, {64, "Uncertain"},   {68, "Last Usable"},
        {80, "Sensor Cal"},   {84, "EGU Exceeded"}, {88, "Sub Normal"},   {192, "Good"},         {216, "Local Override"},
        {193, "Qualità N° 193"}, {-1, "Qualità N° -1"},
    };
    for (const auto& [q, text] : qualities) EXPECT_EQ(KtvConnessioni::TestoQualita(q), QString::fromUtf8(text)) << q;
}

// A value of a million elements (or bytes), or a text of a million characters, shows its beginning
// and "…" in the list instead of all of it.
TEST(ItemTexts, ALongValueShowsItsBeginningOnly) {
    const int max = KtvConnessioni::MaxTestoValore;
    const QString longText(1'000'000, u'x');
    // A million true booleans, shown in Italian as "Vero".
    const QVector<OpcVariant> bits(1'000'000, OpcVariant::boolean(true));
    const QString text = KtvConnessioni::TestoValore(OpcVariant::bstr(longText));
    // A string is cut to MaxTestoValore characters followed by the ellipsis.
    EXPECT_EQ(text, QString(max, u'x') + u'…');
    const QString array = KtvConnessioni::TestoValore(OpcVariant::array(VarType::VT_BOOL, bits));
    // An array may run at most two characters over the limit, and still ends with ", …)".
    EXPECT_LE(array.size(), max + 2);
    EXPECT_TRUE(array.startsWith(QStringLiteral("(Vero, Vero, "))) << array.left(40).toStdString();
    EXPECT_TRUE(array.endsWith(QStringLiteral(", …)"))) << array.right(40).toStdString();
    // A byte array is shown like an array, one number per byte.
    const QString bytes = KtvConnessioni::TestoValore(OpcVariant::byteArray(QByteArray(1'000'000, '\x07')));
    EXPECT_LE(bytes.size(), max + 2);
    EXPECT_TRUE(bytes.startsWith(QStringLiteral("(7, 7, "))) << bytes.left(40).toStdString();
    // Up to the limit nothing is cut.
    EXPECT_EQ(KtvConnessioni::TestoValore(OpcVariant::bstr(QString(max, u'y'))), QString(max, u'y'));
}

TEST_F(ItemList, ServerStateAndBandwidthTexts) {
    auto s = addServer();
    const QString key = KtvConnessioni::Key(s);
    // A server that has not been started reads as "Disconnesso".
    EXPECT_EQ(tree->TestoStatoServer(key), QStringLiteral("Disconnesso"));  // not connected
    tree->Avvia(s);
    // States 1 to 6 have a name; 0 and 7 give an empty text.
    const std::pair<qint32, const char*> states[] = {{1, "In Funzione"}, {2, "Errore Fatale"}, {3, "Non Configurato"},
                                                     {4, "Sospeso"},     {5, "Test"},          {6, "Disconnesso"},
                                                     {0, ""},            {7, ""}};
    for (const auto& [state, text] : states) {
        sim().setServerState(state);
        EXPECT_EQ(tree->TestoStatoServer(key), QString::fromUtf8(text)) << state;
    }
    sim().setBandwidth(37);
    EXPECT_EQ(tree->TestoBandwidth(key), QStringLiteral("37%"));
    sim().setBandwidth(-1);
    // A bandwidth of -1 is shown as "Non Disponibile".
    EXPECT_EQ(tree->TestoBandwidth(key), QStringLiteral("Non Disponibile"));
}

TEST_F(ItemList, WritesConvertTheTypedTextByTheItemsTypeOrWriteNothing) {
    ItalianLocale italian;
    struct Case {
        const char* item;
        const char* typed;
        // std::nullopt means the write must leave the server's value unchanged.
        std::optional<OpcVariant> expected;  // what the server holds afterwards; none: unchanged
    } cases[] = {
        {"Variabili.R8", "12,5", OpcVariant::r8(12.5)},
        {"Variabili.R4", "0,25", OpcVariant::r4(0.25f)},
        {"Variabili.I2", "-300", OpcVariant::i2(-300)},
        {"Variabili.I2", "abc", std::nullopt},
        {"Variabili.UI2", "70000", std::nullopt},
        {"Variabili.UI2", "-5", std::nullopt},  // fits 16 bits, refused by the server
        {"Variabili.I4", "2,5", OpcVariant::i4(2)},   // rounded half to even
        {"Variabili.BOOL", "Vero", OpcVariant::boolean(true)},
        {"Variabili.BSTR", "testo libero", OpcVariant::bstr(QStringLiteral("testo libero"))},
        {"Variabili.DATE", "03/04/2026", OpcVariant::date(at("2026-04-03 00:00:00"))},
        {"Tipi.I4", "1", std::nullopt},  // read-only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " <- " + c.typed);
        // A fresh branch per case, started and selected, since a write goes to the item selected
        // in the tree.
        auto b = branch({QString::fromLatin1(c.item)});
        tree->Avvia(b.server);
        // The value before writing, to check that refused writes change nothing.
        const OpcVariant before = sim().read(QString::fromLatin1(c.item)).value;
        tv.setCurrentItem(b.items[0]);
        tree->ScritturaItem(QString::fromUtf8(c.typed));
        if (c.expected)
            EXPECT_EQ(sim().read(QString::fromLatin1(c.item)).value, *c.expected);
        else
            EXPECT_EQ(sim().read(QString::fromLatin1(c.item)).value, before);
        tree->EliminaTutto();
    }
    // Neither refused conversions nor writes the server rejects add error rows or message boxes.
    EXPECT_TRUE(errors().isEmpty());
    EXPECT_TRUE(messages->shown().isEmpty());
}

TEST_F(ItemList, WritesNeedARunningOrConnectedItemSelected) {
    auto b = branch({QStringLiteral("Variabili.I4")});
    tv.setCurrentItem(b.items[0]);
    // The item is stopped, so nothing is written.
    tree->ScritturaItem(QStringLiteral("5"));  // stopped
    tree->Connetti(b.server);
    // Root, server and group are not items, so writing with any of them selected does nothing.
    for (auto* n : {root(), b.server, b.group}) {
        tv.setCurrentItem(n);
        tree->ScritturaItem(QStringLiteral("6"));
    }
    // Still 0 after all four attempts.
    EXPECT_EQ(sim().read(QStringLiteral("Variabili.I4")).value, OpcVariant::i4(0));
    tv.setCurrentItem(b.items[0]);
    tree->ScritturaItem(QStringLiteral("7"));  // connected is enough
    EXPECT_EQ(sim().read(QStringLiteral("Variabili.I4")).value, OpcVariant::i4(7));
}

TEST_F(ItemList, ShutdownNoticeStopsTheServerAndListsTheReason) {
    auto b = branch({Seno, Rampa});
    tree->Avvia(b.server);
    auto S = opcServer(b.server);
    sim().sendShutdown(QStringLiteral("Arresto per manutenzione"));
    // The shutdown turns server, group and items red and disconnects the server.
    for (auto* n : {b.server, b.group, b.items[0], b.items[1]}) EXPECT_EQ(image(n), QStringLiteral("rossa"));
    EXPECT_FALSE(S->isConnected());
    // The reason given by the server becomes the error row's text, with code 0.
    EXPECT_EQ(errors(), QStringList{SimulationServer::ProgID + QStringLiteral("|0x0|Arresto per manutenzione")});
    // The time column comes from the test clock.
    EXPECT_EQ(lvErrori.topLevelItem(0)->text(1), QStringLiteral("10:00:00"));
}

TEST_F(ItemList, ErrorRowsShowTheCodeInHexAndTheConnectionText) {
    clock->advanceTo(at("2026-03-02 14:05:09"));
    // Codes are shown as unsigned 32-bit hex: -2147467259 + 2^32 = 2147500037, which is
    // 0x80004005. For that code the given text is replaced by the connection message, while the
    // other codes keep their own text.
    tree->AggiungiErrore(QStringLiteral("A"), -2147467259, QStringLiteral("qualsiasi"));
    tree->AggiungiErrore(QStringLiteral("B"), 0, QStringLiteral("zero"));
    tree->AggiungiErrore(QStringLiteral("C"), 255, QStringLiteral("ff"));
    tree->AggiungiErrore(QStringLiteral("D"), -1073479673, QStringLiteral("opc"));
    EXPECT_EQ(errors(), (QStringList{QStringLiteral("A|0x80004005|Errore di connessione al server"),
                                     QStringLiteral("B|0x0|zero"), QStringLiteral("C|0xFF|ff"),
                                     QStringLiteral("D|0xC0040007|opc")}));
    EXPECT_EQ(lvErrori.topLevelItem(0)->text(1), QStringLiteral("14:05:09"));
}

}  // namespace
