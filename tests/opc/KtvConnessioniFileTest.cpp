// The connection file.

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "Ini.h"
#include "OpcTreeFixture.h"

namespace {

const QString Seno = QStringLiteral("Segnali.Seno");
const QString Rampa = QStringLiteral("Segnali.Rampa");
const QString SetPoint = QStringLiteral("Speciali.SetPoint");

class ConnectionFile : public OpcTree {
protected:
    // Builds a path inside the test's own temporary directory, so each test gets a fresh file that
    // disappears with the fixture; the default name is the one most tests share.
    QString path(const char* name = "prova.qcf") const { return dir.filePath(QString::fromLatin1(name)); }
    // Writes raw bytes exactly as given, with no encoding or line-ending conversion, so tests can
    // hand-craft CRLF files and broken content; a failed open fails the test and returns from this
    // helper before writing.
    void write(const QString& file, const QByteArray& text) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString key(const QString& file, const QString& section, const QString& k) const {
        Ini ini;
        ini.setFile(file);
        ini.setSezione(section);
        return ini.LeggiChiave(k, QStringLiteral("<none>"));
    }
    // Servers / groups / items as "text:image" lines, in tree order.
    QStringList shape() const {
        // Each line is indented by one space per level below the server, e.g. a group named G
        // under a running server gives " G:verde"; comparing these lists checks order, names and
        // images in one go.
        QStringList r;
        // A std::function rather than a plain lambda, because the walk calls itself for each
        // child.
        std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* n, int depth) {
            r << QString(depth, u' ') + n->text(0) + u':' + KtvConnessioni::ImageKey(n);
            for (int i = 0; i < n->childCount(); ++i) walk(n->child(i), depth + 1);
        };
        // With no root node the list stays empty, which is what a tree with no servers compares
        // against.
        if (root())
            for (int i = 0; i < root()->childCount(); ++i) walk(root()->child(i), 0);
        return r;
    }

    // Owned by the fixture, so every file written by a test is removed when the test ends.
    QTemporaryDir dir;
};

TEST_F(ConnectionFile, SavedTreeComesBackWithItsParametersAndStates) {
    // The Italian locale makes the dead band be written with a comma, which the checks below rely
    // on; the C locale is restored at the end of the test.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    auto a = addServer();
    // A group with every parameter away from its default, so that a value lost or swapped on the
    // way through the file shows up after reloading.
    auto g1 = tree->AddGroup(KtvConnessioni::Key(a), QStringLiteral("Veloce"), 2.5f, -60, 500, QStringLiteral("acc"), true, 5);
    auto i1 = addItem(g1, Seno);
    auto i2 = addItem(g1, Rampa);
    auto i3 = addItem(g1, SetPoint);
    auto g2 = tree->AddGroup(KtvConnessioni::Key(a), QStringLiteral("Lento"), 0, 0, 5000, {}, false, 0);
    addItem(g2, QStringLiteral("Segnali.Booleano"));
    auto b = addServer(QStringLiteral("Nessuno.Server.1"), QStringLiteral("localhost"));
    // One item started, one connected and one left alone, so the three item states, and the server
    // and group images they lead to, are all written and read back.
    tree->Avvia(i1);
    tree->Connetti(i3);
    // A connected second group, so its state is saved alongside the first group's.
    tree->Connetti(g2);
    // Set by hand so that saving can be seen to clear it.
    opcClientState().ConnessioniModificate = true;
    // Snapshot of names and images to compare with the tree rebuilt from the file.
    const QStringList before = shape();
    // Kept to show that reloading assigns fresh keys rather than reusing the saved ones.
    const QString oldKey = KtvConnessioni::Key(a);

    tree->SalvaSuFile(path());
    EXPECT_FALSE(opcClientState().ConnessioniModificate);
    // Two servers were added, so the count is "2".
    EXPECT_EQ(key(path(), QStringLiteral("Generale"), QStringLiteral("Numero Server")), QStringLiteral("2"));
    // Written as "2,5", following the Italian default locale set above.
    EXPECT_EQ(key(path(), QStringLiteral("Server 1 Gruppo 1"), QStringLiteral("DeadBand")), QStringLiteral("2,5"));
    EXPECT_EQ(key(path(), QStringLiteral("Server 1 Gruppo 1"), QStringLiteral("DefaultIsActive")), QStringLiteral("1"));
    // Item 2 is the ramp, which was neither started nor connected, and that state is saved as 3.
    EXPECT_EQ(key(path(), QStringLiteral("Server 1 Gruppo 1 Item 2"), QStringLiteral("Stato")), QStringLiteral("3"));
    // The second server was added with "localhost" as its computer, and that text is saved
    // unchanged.
    EXPECT_EQ(key(path(), QStringLiteral("Server 2"), QStringLiteral("Computer")), QStringLiteral("localhost"));
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The file layout is exact: CRLF line ends, [Generale] first, then each server followed by its
    // keys in a fixed order.
    EXPECT_TRUE(text.startsWith("[Generale]\r\nNumero Server=2\r\n[Server 1]\r\nProgID=Vantrel.Simulatore.1\r\n"));
    // Group keys come in this exact order, with the dead band in the locale's form and the active
    // flag as 1.
    EXPECT_TRUE(text.contains("[Server 1 Gruppo 1]\r\nName=Veloce\r\nStato=1\r\nDeadBand=2,5\r\nTimeBias=-60\r\n"
                              "UpdateRate=500\r\nNumero Item=3\r\nDefaultAccessPath=acc\r\nDefaultIsActive=1\r\n"
                              "DefaultRequestedDataType=5\r\n"));

    opcClientState().ConnessioniModificate = true;
    // Loading returns true and, like saving, clears the modified flag.
    EXPECT_TRUE(tree->CaricaDaFile(path()));
    EXPECT_FALSE(opcClientState().ConnessioniModificate);
    // The rebuilt tree matches the snapshot taken before saving.
    EXPECT_EQ(shape(), before);
    auto K = kGroup(root()->child(0)->child(0));
    EXPECT_EQ(K->DeadBand, 2.5f);
    EXPECT_EQ(K->TimeBias, -60);
    EXPECT_EQ(K->UpdateRate, 500);
    EXPECT_EQ(K->DefaultAccessPath, QStringLiteral("acc"));
    EXPECT_TRUE(K->DefaultIsActive);
    EXPECT_EQ(K->DefaultRequestedDataType, 5);
    // The second group was saved with its active flag false, and it reads back false.
    EXPECT_FALSE(kGroup(root()->child(0)->child(1))->DefaultIsActive);
    // Four rows in the item list: three items in the first group and one in the second.
    EXPECT_EQ(lvItem.topLevelItemCount(), 4);
    // The computer name comes back in the server node's TagRole data.
    EXPECT_EQ(root()->child(1)->data(0, KtvConnessioni::TagRole).toString(), QStringLiteral("localhost"));
    EXPECT_NE(KtvConnessioni::Key(root()->child(0)), oldKey);  // new keys
    QLocale::setDefault(QLocale::c());
    (void)i2;
    (void)b;
}

TEST_F(ConnectionFile, SavingASmallerTreeLeavesOldSectionsThatAreNeverRead) {
    // Three servers saved first, then two, so the second save runs over a file that already has a
    // [Server 3] section.
    for (int i = 0; i < 3; ++i) addServer();
    tree->SalvaSuFile(path());
    tree->Elimina(root()->child(2));
    tree->SalvaSuFile(path());
    // The stale [Server 3] section is still in the file after the second save.
    EXPECT_EQ(key(path(), QStringLiteral("Server 3"), QStringLiteral("ProgID")), SimulationServer::ProgID);
    tree->CaricaDaFile(path());
    // Only the saved server count decides how many sections are read, so the stale one is ignored.
    EXPECT_EQ(root()->childCount(), 2);
}

TEST_F(ConnectionFile, AnEmptyTreeWritesNothing) {
    // A file already present, to show that saving an empty tree leaves it untouched.
    write(path(), "[Generale]\r\nNumero Server=1\r\n");
    opcClientState().ConnessioniModificate = true;
    tree->SalvaSuFile(path());
    // Still the old count of 1: nothing was written.
    EXPECT_EQ(key(path(), QStringLiteral("Generale"), QStringLiteral("Numero Server")), QStringLiteral("1"));
    // The flag stays set, since nothing was saved.
    EXPECT_TRUE(opcClientState().ConnessioniModificate);
}

TEST_F(ConnectionFile, AMissingFileEmptiesTheTreeAndKeepsTheModifiedFlag) {
    branch({Seno});
    opcClientState().ConnessioniModificate = true;
    // A file that does not exist still counts as loaded: the call returns true and the tree and
    // item list are emptied.
    EXPECT_TRUE(tree->CaricaDaFile(path("manca.qcf")));
    EXPECT_EQ(tv.topLevelItemCount(), 0);
    EXPECT_EQ(lvItem.topLevelItemCount(), 0);
    // The modified flag is left as it was, unlike after loading a real file.
    EXPECT_TRUE(opcClientState().ConnessioniModificate);
}

TEST_F(ConnectionFile, SavedStatesAreAppliedByTheCascadeRules) {
    // The server is saved as stopped (3), its group and first item as started (1), and the second
    // item with 7, a state no branch handles.
    write(path(), "[Generale]\r\nNumero Server=1\r\n"
                  "[Server 1]\r\nProgID=Vantrel.Simulatore.1\r\nComputer=\r\nStato=3\r\nNumero Gruppi=1\r\n"
                  "[Server 1 Gruppo 1]\r\nName=G\r\nStato=1\r\nDeadBand=0\r\nTimeBias=0\r\nUpdateRate=1000\r\n"
                  "Numero Item=2\r\nDefaultAccessPath=\r\nDefaultIsActive=si\r\nDefaultRequestedDataType=0\r\n"
                  "[Server 1 Gruppo 1 Item 1]\r\nItemID=Segnali.Seno\r\nStato=1\r\n"
                  "[Server 1 Gruppo 1 Item 2]\r\nItemID=Segnali.Rampa\r\nStato=7\r\n");
    EXPECT_TRUE(tree->CaricaDaFile(path()));
    // The started group and item turn the server green despite its own saved state, while the item
    // with state 7 loads red.
    EXPECT_EQ(shape(), (QStringList{QStringLiteral("Vantrel.Simulatore.1:verde"), QStringLiteral(" G:verde"),
                                    QStringLiteral("  Segnali.Seno:verde"), QStringLiteral("  Segnali.Rampa:rossa")}));
    // "si" is not read as true.
    EXPECT_FALSE(kGroup(root()->child(0)->child(0))->DefaultIsActive);  // only "1" is true
    // An empty Computer key is shown as "PC Locale" in the item list.
    EXPECT_EQ(lvItem.topLevelItem(0)->text(6), QStringLiteral("PC Locale"));
}

TEST_F(ConnectionFile, AnItemSavedWithAnErrorImageComesBackStopped) {
    // This item shows the error image once its server is started.
    auto b = branch({QStringLiteral("Segnali.Coseno")});
    tree->Avvia(b.server);
    ASSERT_EQ(image(b.items[0]), QStringLiteral("errore_verde"));
    tree->SalvaSuFile(path());
    // An item showing the error image is saved with state 3, the same as a stopped one.
    EXPECT_EQ(key(path(), QStringLiteral("Server 1 Gruppo 1 Item 1"), QStringLiteral("Stato")), QStringLiteral("3"));
    tree->CaricaDaFile(path());
    // So it returns stopped, red rather than with the error image.
    EXPECT_EQ(image(root()->child(0)->child(0)->child(0)), QStringLiteral("rossa"));
}

TEST_F(ConnectionFile, TheDeadBandFollowsTheLocalesDecimalSeparator) {
    // Saved under Italian, so the dead band is written "2,5", then loaded under the C locale.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    auto s = addServer();
    tree->AddGroup(KtvConnessioni::Key(s), QStringLiteral("G"), 2.5f, 0, 1000, {}, true, 0);
    tree->SalvaSuFile(path());
    QLocale::setDefault(QLocale::c());
    // The unreadable dead band raises no error out of loading; it becomes a row in the error list
    // instead.
    EXPECT_EQ(errorOf([&] { tree->CaricaDaFile(path()); }), 0);
    // The server section loads, but the group with the bad value is skipped.
    EXPECT_EQ(root()->child(0)->childCount(), 0);  // the server was added, the group not
    EXPECT_EQ(errors(), QStringList{QStringLiteral("Server 1 Gruppo 1|0xD|Voce del file di connessione non caricata: "
                                                   "Tipo non corrispondente")});
}

// A file written where the system had no locale (points) still loads where numbers are Italian.
TEST_F(ConnectionFile, ADeadBandWithAPointLoadsUnderACommaLocale) {
    auto s = addServer();
    tree->AddGroup(KtvConnessioni::Key(s), QStringLiteral("G"), 2.5f, 0, 1000, {}, true, 0);
    tree->SalvaSuFile(path());
    // Under the C locale the dead band is written with a point.
    ASSERT_EQ(key(path(), QStringLiteral("Server 1 Gruppo 1"), QStringLiteral("DeadBand")), QStringLiteral("2.5"));
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    tree->CaricaDaFile(path());
    QLocale::setDefault(QLocale::c());
    ASSERT_EQ(root()->child(0)->childCount(), 1);
    EXPECT_TRUE(errors().isEmpty());
    // "2.5" is read correctly even though the Italian default uses a comma.
    EXPECT_EQ(kGroup(root()->child(0)->child(0))->DeadBand, 2.5f);
}

// A broken entry is skipped with what lies under it and gets one error row; the rest of the file
// loads. Only a file whose server count is unusable fails as a whole.
TEST_F(ConnectionFile, BrokenEntriesAreSkippedWithOneErrorRowEach) {
    // Shared section bodies that the cases below stitch together; server has a state but no group
    // count, and second is a stopped server.
    const QByteArray server = "[Server 1]\r\nProgID=Vantrel.Simulatore.1\r\nStato=1\r\n";
    const QByteArray group = "[Server 1 Gruppo 1]\r\nName=G\r\nStato=1\r\nDeadBand=0\r\nTimeBias=0\r\nUpdateRate=1000\r\n"
                             "DefaultIsActive=1\r\nDefaultRequestedDataType=0\r\n";
    const QByteArray second = "[Server 2]\r\nProgID=Vantrel.Simulatore.1\r\nStato=3\r\n";
    const QString sim = QStringLiteral("Vantrel.Simulatore.1");
    // Each case lists the error expected to leave the load (0 for none), the tree it leaves and
    // its error rows. Garbage and a negative count load nothing silently, a count beyond the
    // sections gives one row naming the first missing section and stops there, and only a server
    // count above the 16-bit signed range raises Overflow.
    struct Case {
        const char* name;
        QByteArray text;
        qint64 error;  // 0: loads
        QStringList shape;
        // Only the source and code fields are compared; the message text is cut off by the section
        // call below.
        QStringList errors;  // "source|code"
    } cases[] = {
        {"garbage", QByteArray("\x00\xff\xfe garbage [[[ ===\n\r\x01", 17) + QByteArray(300, '\x9c'), 0, {}, {}},
        {"truncated in a section name", "[Generale]\r\nNumero Server=1\r\n[Serv", 0, {}, {QStringLiteral("Server 1|0x9")}},
        {"server without a state: stopped",
         "[Generale]\r\nNumero Server=2\r\n[Server 1]\r\nProgID=Vantrel.Simulatore.1\r\n" + second, 0,
         {sim + QStringLiteral(":rossa"), sim + QStringLiteral(":rossa")}, {}},
        {"state that is no number", "[Generale]\r\nNumero Server=2\r\n[Server 1]\r\nProgID=X.Y\r\nStato=uno\r\n" + second, 0,
         {sim + QStringLiteral(":rossa")}, {QStringLiteral("Server 1|0xD")}},
        {"server count beyond the sections", "[Generale]\r\nNumero Server=3\r\n" + server, 0,
         {sim + QStringLiteral(":verde")}, {QStringLiteral("Server 2|0x9")}},
        {"group count beyond the sections", "[Generale]\r\nNumero Server=1\r\n" + server + "Numero Gruppi=2\r\n" + group, 0,
         {sim + QStringLiteral(":verde"), QStringLiteral(" G:verde")}, {QStringLiteral("Server 1 Gruppo 2|0x9")}},
        {"item count beyond the sections",
         "[Generale]\r\nNumero Server=1\r\n" + server + "Numero Gruppi=1\r\n" + group + "Numero Item=32767\r\n", 0,
         {sim + QStringLiteral(":verde"), QStringLiteral(" G:verde")}, {QStringLiteral("Server 1 Gruppo 1 Item 1|0x9")}},
        {"dead band that is not finite",
         "[Generale]\r\nNumero Server=1\r\n" + server + "Numero Gruppi=2\r\n" +
             QByteArray(group).replace("DeadBand=0", "DeadBand=nan") + QByteArray(group).replace("Gruppo 1]", "Gruppo 2]"),
         0, {sim + QStringLiteral(":verde"), QStringLiteral(" G:verde")}, {QStringLiteral("Server 1 Gruppo 1|0xD")}},
        {"count past 16 bits", "[Generale]\r\nNumero Server=40000\r\n", AppError::Overflow, {}, {}},
        {"negative count", "[Generale]\r\nNumero Server=-2\r\n", 0, {}, {}},
        {"names with brackets", "[Generale]\r\nNumero Server=1\r\n" + server + "Numero Gruppi=1\r\n" +
             QByteArray(group).replace("Name=G", "Name=[Linea] 1") + "Numero Item=1\r\n" +
             "[Server 1 Gruppo 1 Item 1]\r\nItemID=[PLC1]N7:0\r\nStato=3\r\n",
         0, {sim + QStringLiteral(":verde"), QStringLiteral(" [Linea] 1:verde"), QStringLiteral("  [PLC1]N7:0:rossa")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path is overwritten for each case.
        write(path(), c.text);
        // Set before each load to see whether loading clears it.
        opcClientState().ConnessioniModificate = true;
        // Cleared so each case sees only its own error rows.
        lvErrori.clear();
        // Loading returns true in every case, even when it raises an error.
        EXPECT_EQ(errorOf([&] { EXPECT_TRUE(tree->CaricaDaFile(path())); }), c.error);
        EXPECT_EQ(shape(), c.shape);
        QStringList rows;
        for (const QString& e : errors()) rows << e.section(u'|', 0, 1);
        EXPECT_EQ(rows, c.errors);
        // The flag is cleared after every load that raised no error, and stays set only when one
        // was raised.
        EXPECT_EQ(opcClientState().ConnessioniModificate, c.error != 0);
        // Broken files produce error rows, never message boxes.
        EXPECT_TRUE(messages->shown().isEmpty());
        // Clears the tree before the next case.
        tree->EliminaTutto();
    }
}

// A server section that lacks only its state (a file written by hand) keeps its groups and items,
// so that saving the tree again writes them back.
TEST_F(ConnectionFile, AServerWithoutItsStateLoadsStoppedWithItsGroupsAndItems) {
    // Server 1 has no Stato key while its group and item are saved stopped; server 2 is complete.
    write(path(), "[Generale]\r\nNumero Server=2\r\n"
                  "[Server 1]\r\nProgID=Vantrel.Simulatore.1\r\nComputer=\r\nNumero Gruppi=1\r\n"
                  "[Server 1 Gruppo 1]\r\nName=Linea\r\nStato=3\r\nDeadBand=0\r\nTimeBias=0\r\n"
                  "UpdateRate=1000\r\nNumero Item=1\r\nDefaultAccessPath=\r\nDefaultIsActive=1\r\n"
                  "DefaultRequestedDataType=0\r\n"
                  "[Server 1 Gruppo 1 Item 1]\r\nItemID=Segnali.Seno\r\nStato=3\r\n"
                  "[Server 2]\r\nProgID=Altro.Server.1\r\nComputer=\r\nStato=3\r\nNumero Gruppi=0\r\n");
    // Everything loads red: the stateless server is stopped, and so are its stopped group and
    // item.
    const QStringList loaded{QStringLiteral("Vantrel.Simulatore.1:rossa"), QStringLiteral(" Linea:rossa"),
                             QStringLiteral("  Segnali.Seno:rossa"), QStringLiteral("Altro.Server.1:rossa")};
    EXPECT_TRUE(tree->CaricaDaFile(path()));
    EXPECT_EQ(shape(), loaded);
    // A missing state alone adds no error row.
    EXPECT_EQ(errors(), QStringList());
    tree->SalvaSuFile(path());
    // Saving writes the stopped state that the file lacked.
    EXPECT_EQ(key(path(), QStringLiteral("Server 1"), QStringLiteral("Stato")), QStringLiteral("3"));
    tree->CaricaDaFile(path());
    // The resaved file loads into the same tree.
    EXPECT_EQ(shape(), loaded);
}

TEST_F(ConnectionFile, AFileThatCannotBeWrittenFailsAndKeepsTheModifiedFlag) {
    branch({Seno});
    opcClientState().ConnessioniModificate = true;
    // The directory does not exist, so the file cannot be created; saving raises 75 and leaves the
    // flag set.
    EXPECT_EQ(errorOf([&] { tree->SalvaSuFile(dir.filePath(QStringLiteral("manca/prova.qcf"))); }), 75);
    EXPECT_TRUE(opcClientState().ConnessioniModificate);
}

TEST_F(ConnectionFile, NamesFromTheTreeNeverBreakTheFile) {
    // Whatever passes the tree's checks comes back unchanged.
    const QString names[] = {QStringLiteral("Gruppo = uno ; due"), QStringLiteral("a  spazi"), QStringLiteral("à è ì ò ù"),
                             QStringLiteral("#commento"), QStringLiteral("[Generale]"), QStringLiteral("\"Linea 1\"")};
    auto s = addServer();
    for (const QString& n : names) tree->AddGroup(KtvConnessioni::Key(s), n, 0, 0, 1000, {}, true, 0);
    tree->SalvaSuFile(path());
    tree->CaricaDaFile(path());
    // All six groups come back, none taken for a section header or a comment.
    ASSERT_EQ(root()->child(0)->childCount(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(root()->child(0)->child(i)->text(0), names[i]);
}

TEST_F(ConnectionFile, AnItemIDLongerThan254CharactersComesBackWhole) {
    const QString id =
        QStringLiteral("ns=2;s=") + QString(300, u'L');  // 307 characters, as a UA node id may be
    Branch b = branch({id});
    tree->SalvaSuFile(path());
    tree->CaricaDaFile(path());
    // Server, group and item: the long ID still makes a single item.
    ASSERT_EQ(shape().size(), 3);
    EXPECT_EQ(root()->child(0)->child(0)->child(0)->text(0), id);
}

}  // namespace
