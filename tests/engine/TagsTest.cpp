/*
 * Tests the tag collection and the loading of tag rows from the configuration database. They cover
 * lookup by name, key and position, the refusal of duplicates, creation of the measurement tables,
 * reporting of a row that cannot be read column by column, and how a virtual tag totals the
 * periods of its parameters. Each test builds an EngineWorld at a fixed time, which holds the
 * virtual clock, the databases and the captured message boxes. Tags are written as rows, then read
 * through loadTags, through AggiornaTagRecord or through AddTagRecord on the rsTag recordset.
 */
#include <gtest/gtest.h>

#include "AggiornaTagRecord.h"
#include "AppError.h"
#include "DataStore.h"
#include "EngineState.h"
#include "EngineWorld.h"
#include "Recordset.h"
#include "Tag.h"
#include "Tags.h"

TEST(Tags, AddRefusesANameOrKeyAlreadyPresent) {
    EngineWorld w(at("2027-01-10 10:00:00"));
    Tags tags;
    // Builds a detached tag with only an ID and a name, which is all that Add checks against the
    // entries already present.
    auto make = [](qint32 id, const char* nome) {
        auto t = std::make_shared<Tag>();
        t->setID_Tag(id);
        t->setNome(QString::fromLatin1(nome));
        return t;
    };
    auto a = make(1, "Acqua");
    EXPECT_EQ(tags.Add(a), a);
    struct Case {
        const char* name;
        qint32 id;
        const char* nome;
    };
    // One duplicate is caught by name, the other by ID. The boxes are cleared before each case, so
    // the size check counts only the box raised by that case.
    for (const Case& c : {Case{"same name", 2, "Acqua"}, Case{"same id", 1, "Altro"}}) {
        SCOPED_TRACE(c.name);
        w.messages->clear();
        EXPECT_EQ(tags.Add(make(c.id, c.nome)), nullptr);
        EXPECT_EQ(tags.Count(), 1);
        ASSERT_EQ(w.messages->shown().size(), 1);
        EXPECT_EQ(w.messages->shown()[0].text, QStringLiteral("Tag già presente!!"));
        EXPECT_EQ(w.messages->shown()[0].style, MsgBox::Critical);
    }
    EXPECT_TRUE(tags.IsPresent("Acqua"));
    // Name lookup is case-sensitive, so "acqua" does not match "Acqua".
    EXPECT_FALSE(tags.IsPresent("acqua"));
    // The string key is "K" followed by the ID, while Item with a number looks up by 1-based
    // position. Here both reach the single tag.
    EXPECT_EQ(tags.Item("K1"), a);
    EXPECT_EQ(tags.Item(1), a);
    EXPECT_EQ(tags.Item("K99"), nullptr);
    EXPECT_EQ(tags.Item(2), nullptr);
    // Removing an absent key or an out-of-range position changes nothing and raises no error.
    tags.Remove("K99");
    tags.Remove(5);
    EXPECT_EQ(tags.Count(), 1);
    auto b = make(2, "Gas");
    tags.Add(b);
    tags.Remove("K1");
    // With "K1" removed, b moves up to position 1, although its ID is 2.
    EXPECT_EQ(tags.Item(1), b);
    EXPECT_EQ(tags.find("K1"), nullptr);
    EXPECT_FALSE(tags.IsPresent("Acqua"));
    // A tag renamed in the collection (the tag editor) is found by its new name only.
    b->setNome("Vapore");
    EXPECT_TRUE(tags.IsPresent("Vapore"));
    EXPECT_FALSE(tags.IsPresent("Gas"));
    // IsPresent follows each tag's current name, so "Vapore" is now taken and "Gas" is free again
    // for a new tag.
    EXPECT_EQ(tags.Add(make(3, "Vapore")), nullptr);
    EXPECT_NE(tags.Add(make(4, "Gas")), nullptr);
    tags.Clear();
    EXPECT_EQ(tags.Count(), 0);
    EXPECT_EQ(tags.Item("K2"), nullptr);
}

// Loading reads the table list of Dati.mdb once: a tag whose table exists costs no statement of
// its own there, however many tags there are.
TEST(Tags, LoadingTagsWhoseTablesExistAsksNothingPerTagOfDatiMdb) {
    EngineWorld w(at("2027-01-10 10:00:00"));
    for (int i = 1; i <= 40; ++i) {
        const QString nome = QStringLiteral("T%1").arg(i);
        w.addTagRow({.nome = nome, .item = "Impianto.Portate.Acqua"});
        dbDati().Execute(QStringLiteral("CREATE TABLE ") + nome + QStringLiteral(" (Data DATETIME)"));
    }
    // The counter of prepared statements is read before loading, so the difference counts only
    // what loading prepared.
    const quint64 before = dbDati().connection().preparedStatements();
    w.loadTags();
    EXPECT_EQ(oTags().Count(), 40);
    // With 40 tags, a statement per tag would give at least 40; fewer than 5 means the table list
    // was read once.
    EXPECT_LT(dbDati().connection().preparedStatements() - before, 5u);
}

TEST(Tags, AddTagRecordLoadsTheRowAndMakesTheMeasurementTable) {
    EngineWorld w(at("2027-01-10 10:00:00"));
    // Its ID becomes the first compensation tag of Gas.
    const qint32 p = w.addTagRow({.nome = "P", .item = "Impianto.Pressioni.Linea1"});
    w.addTagRow({.nome = "Gas",
                 .item = "Impianto.Portate.Gas",
                 .min = 1,
                 .max = 900,
                 .smin = 2,
                 .smax = 800,
                 .radice = true,
                 .tCamp = 10,
                 .funzioneK = 2,
                 .tagComp = {p},
                 .constComp = {1.5, std::nullopt, 3}});
    // The row asks for 60 s, yet the loaded virtual tag reports a sampling time of 5, and no
    // measurement table is made for it.
    const qint32 v = w.addTagRow({.nome = "V", .virtuale = true, .tCamp = 60});
    w.addParametro(v, p, 2.5, 1);
    EXPECT_FALSE(dbDati().TableExists("Gas"));
    w.loadTags();
    EXPECT_EQ(oTags().Count(), 3);
    EXPECT_TRUE(dbDati().TableExists("Gas"));
    EXPECT_TRUE(dbDati().TableExists("P"));
    EXPECT_FALSE(dbDati().TableExists("V"));

    Tag& gas = w.tag("Gas");
    EXPECT_EQ(gas.StrItemOPC(), EngineWorld::pathOf("Impianto.Portate.Gas"));
    EXPECT_NE(gas.ItemOPC(), nullptr);
    EXPECT_EQ(gas.Descrizione(), QString());
    EXPECT_TRUE(gas.Radice());
    EXPECT_DOUBLE_EQ(gas.Min(), 1);
    EXPECT_DOUBLE_EQ(gas.SMax(), 800);
    EXPECT_EQ(gas.TCamp(), 10);
    EXPECT_EQ(gas.FunzioneK(), 2);
    // TagComp and ConstComp take 1-based indexes. Null columns read as -1 for a tag, 0 for a
    // constant and 0 for FunzioneK.
    EXPECT_EQ(gas.TagComp(1), p);
    EXPECT_EQ(gas.TagComp(2), -1);  // Null
    EXPECT_DOUBLE_EQ(gas.ConstComp(1), 1.5);
    EXPECT_DOUBLE_EQ(gas.ConstComp(2), 0);  // Null
    EXPECT_DOUBLE_EQ(gas.ConstComp(3), 3);
    EXPECT_EQ(w.tag("P").FunzioneK(), 0);  // Null
    Tag& vt = w.tag("V");
    EXPECT_TRUE(vt.Virtuale());
    EXPECT_EQ(vt.TCamp(), 5);
    // Index 0 stays 0, and the parameter's weight 2.5 sits at 1, the number given as the last
    // argument of addParametro.
    EXPECT_EQ(vt.ParTagVirtuali(), (QVector<double>{0, 2.5}));
    EXPECT_TRUE(w.messages->shown().isEmpty());
}

// A value that cannot be read is named with its tag and column; the other columns are read all
// the same. A tag missing a value its measurement needs does not start; one missing only its
// category or units samples.
TEST(Tags, ARowThatCannotBeReadNamesTheTagAndTheColumnAndReadsTheRest) {
    // number is the error number expected in the box, column the text expected after the tag's
    // name, and starts whether enabling takes effect.
    struct Case {
        const char* what;
        const char* update;
        qint64 number;
        const char* column;
        bool starts;
    } cases[] = {
        {"no category", "ID_Categoria = NULL", 94, "colonna ID_Categoria", true},
        {"no units", "ID_UdM = NULL, ID_UdMTot = NULL", 94,
         "colonna ID_UdM: Utilizzo non valido di Null; colonna ID_UdMTot", true},
        {"no scaled maximum", "SMax = NULL", 94, "colonna SMax", false},
        {"sampling time not a number", "TCamp = 'abc'", AppError::TypeMismatch,
         "colonna TCamp: Tipo non corrispondente", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineWorld w(at("2027-01-10 10:00:00"));
        w.addTagRow({.nome = "Rotto", .item = "Tipi.R8", .max = 50, .tCamp = 10});
        // Descrizione is set in the same statement, so that the assertions below can show the
        // columns around the failing one are still read.
        DE().Configurazione().Execute(QStringLiteral("UPDATE Tag SET Descrizione = 'd', %1").arg(c.update));
        Recordset& rs = DE().rsTag();
        rs.Open();
        Tag tag;
        // The current row is read into a tag outside the collection, and every column failure goes
        // into a single box.
        AggiornaTagRecord(rs, tag);
        rs.Close();
        ASSERT_EQ(w.messages->shown().size(), 1);
        const QString text = w.messages->shown()[0].text;
        EXPECT_TRUE(text.startsWith(
            QStringLiteral("Errore nella Procedura AggiornaTagRecord\r\n\r\nErrore Numero: %1\r\n")
                .arg(c.number)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Tag \"Rotto\", ") + c.column)) << text.toStdString();
        EXPECT_EQ(tag.Descrizione(), "d");
        EXPECT_DOUBLE_EQ(tag.Max(), 50);
        EXPECT_EQ(tag.StrItemOPC(), EngineWorld::pathOf("Tipi.R8"));
        // Only a failure in a column the measurement needs marks the row incomplete, and an
        // incomplete tag ignores setEnable(true).
        EXPECT_EQ(tag.incompleteRow(), !c.starts);
        tag.setEnable(true);
        EXPECT_EQ(tag.Enable(), c.starts);
        tag.setEnable(false);
    }
}

// Loading for the configuration's opening: the failures are handed back, not shown one by one,
// and the tag is in the collection all the same.
TEST(Tags, AddTagRecordHandsBackTheRowsItCouldNotRead) {
    EngineWorld w(at("2027-01-10 10:00:00"));
    w.addTagRow({.nome = "Buona", .item = "Tipi.R8"});
    w.addTagRow({.nome = "SenzaCategoria", .item = "Tipi.R4"});
    DE().Configurazione().Execute("UPDATE Tag SET ID_Categoria = NULL WHERE Nome = 'SenzaCategoria'");
    Recordset& rs = DE().rsTag();
    rs.Open();
    QStringList failures;
    // Passing a list collects the failure texts in place of showing boxes, and the tag is added
    // anyway.
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) oTags().AddTagRecord(rs, &failures);
    rs.Close();
    EXPECT_TRUE(w.messages->shown().isEmpty());
    EXPECT_EQ(failures,
              QStringList{"Tag \"SenzaCategoria\", colonna ID_Categoria: Utilizzo non valido di Null"});
    EXPECT_EQ(oTags().Count(), 2);
    EXPECT_TRUE(dbDati().TableExists("SenzaCategoria"));
}

TEST(Tags, VirtualTagSkipsThePeriodsOfADisabledParameter) {
    EngineWorld w(at("2027-01-10 10:00:00"));
    w.set("Impianto.Portate.Acqua", 10);
    w.set("Impianto.Portate.Vapore", 20);
    const qint32 a = w.addTagRow({.nome = "A", .item = "Impianto.Portate.Acqua"});
    const qint32 b = w.addTagRow({.nome = "B", .item = "Impianto.Portate.Vapore"});
    const qint32 v = w.addTagRow({.nome = "V", .virtuale = true});
    // V's value is 2·10 + 1·20 = 40, and each 30 s period adds value times seconds, so 30·40 =
    // 1200.
    w.addParametro(v, a, 2, 1);
    w.addParametro(v, b, 1, 2);
    w.loadTags();
    w.start(30);
    w.clock->advanceTo(at("2027-01-10 10:01:10"));  // the period of 10:01:00 totalised at 10:01:05
    EXPECT_DOUBLE_EQ(w.totals(v)->totalizzazione, 30 * 40.0);
    // From here on, A's periods give V nothing, so V adds neither value nor time for them.
    w.tag("A").setEnable(false);
    w.clock->advanceTo(at("2027-01-10 10:02:10"));  // 10:01:30 and 10:02:00: nothing
    EXPECT_DOUBLE_EQ(w.totals(v)->totalizzazione, 30 * 40.0);
    // Only the first period was counted: the skipped ones add no time.
    EXPECT_EQ(w.totals(v)->tempoTotale, 30);
    // Enabled again: A's first complete period ends at 10:03:00, so 10:02:30 has no result from A
    // and the virtual tag skips it too (A's results are still those of its disabling).
    w.tag("A").setEnable(true);
    w.clock->advanceTo(at("2027-01-10 10:03:10"));
    // Only 10:03:00 is added, 1200 more, and tempoFL stays 0, so the skipped periods are not
    // counted as off line either.
    EXPECT_DOUBLE_EQ(w.totals(v)->totalizzazione, 2 * 30 * 40.0);
    EXPECT_EQ(w.totals(v)->tempoTotale, 60);
    EXPECT_EQ(w.totals(v)->tempoFL, 0);

    // Disabling a virtual tag with a period pending totalises it at once.
    w.clock->advanceTo(at("2027-01-10 10:03:30.500"));
    w.tag("V").setEnable(false);
    // The period of 10:03:30 is totalised when V is disabled at 10:03:30.5, before V's own tick
    // five seconds later, and it is stamped with the period's time.
    EXPECT_DOUBLE_EQ(w.totals(v)->totalizzazione, 3 * 30 * 40.0);
    EXPECT_EQ(w.totals(v)->ultimoAgg, at("2027-01-10 10:03:30"));
    EXPECT_FALSE(w.tag("V").Enable());
}
