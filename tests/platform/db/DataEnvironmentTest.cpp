// The commands of DE with parameters, and the independence of the shared recordsets.

#include <gtest/gtest.h>

#include <QLocale>

#include "AppError.h"
#include "DbError.h"
#include "TemplateDatabases.h"

namespace {

// Each test gets its own copy of the template folder, with the data store and DE() bound to it.
// Members are built in declaration order, so the folder must stay declared before the store that
// is built from it.
class DataEnvironmentTest : public ::testing::Test {
protected:
    TemplateFolder folder;
    ScopedDataStore store{folder};
    DataEnvironment& de = DE();

    // Runs raw SQL with positional parameters on the Configurazione connection. The fixture's rows
    // go in this way rather than through the recordsets under test.
    void exec(const char* sql, const QVariantList& params = {}) { de.Configurazione().Execute(sql, params); }

    // Walks every row from MoveFirst to Eof, so it leaves rs at Eof. A caller that reads a field
    // afterwards has to reposition first.
    QStringList column(Recordset& rs, const char* name) {
        QStringList out;
        for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) out << rs.Field(name).toString();
        return out;
    }

    // The template Tag table starts empty, so A, B, C and V get IDs 1 to 4 in this order. Later
    // tests refer to them by those numbers, and V (4) is the one TagVir queries.
    void SetUp() override {
        exec(
            "INSERT INTO Tag (Nome, Descrizione, ID_Categoria, ID_UdM, ID_UdMTot, FattoreUdM, Virtuale) "
            "VALUES "
            "('A', 'primo', 1, 1, 1, 1, 0), ('B', NULL, 1, 2, 2, 1000, 0), ('C', 'terzo', 1, 1, 3, 1, 0), "
            "('V', 'virtuale', 1, 1, 1, 1, -1)");
        // Centrale becomes page 1 and Vuota page 2. Vuota is given no tags, so it yields an empty
        // list.
        exec("INSERT INTO PagineVisualizzazione (Nome) VALUES ('Centrale'), ('Vuota')");
    }
};

TEST_F(DataEnvironmentTest, NomeTagPaginaGivesThePagesTagsInPageOrder) {
    // The rows are inserted in the order C, A, B with Ordine 1, 3, 2. The expected C, B, A
    // therefore shows the result is sorted by Ordine, not by insertion.
    exec("INSERT INTO TagPagine (ID_Pagina, ID_Tag, Ordine) VALUES (1, 3, 1), (1, 1, 3), (1, 2, 2)");
    // The page number given as text must select the same rows as the number itself.
    for (const QVariant& page : {QVariant(1), QVariant("1")}) {  // a number, or its text
        de.NomeTagPagina(page);
        Recordset& rs = de.rsNomeTagPagina();
        EXPECT_EQ(column(rs, "Nome"), (QStringList{"C", "B", "A"}));
        // The units come from each tag's ID_UdMTot and ID_UdM. For example, C has ID_UdMTot 3,
        // which gives "t", and ID_UdM 1, which gives "kW".
        EXPECT_EQ(column(rs, "UdMTot"), (QStringList{"t", "m³", "kWh"}));
        EXPECT_EQ(column(rs, "UdM"), (QStringList{"kW", "m³/h", "kW"}));
        // The previous column() call left the recordset at Eof. Stepping to the second row reaches
        // B, whose Descrizione was inserted as NULL.
        rs.MoveFirst();
        rs.MoveNext();
        EXPECT_TRUE(rs.Field("Descrizione").isNull());
    }
    // A page with no tags gives an open, empty recordset at Eof, not an error.
    de.NomeTagPagina(2);
    EXPECT_EQ(de.rsNomeTagPagina().RecordCount(), 0);
    EXPECT_TRUE(de.rsNomeTagPagina().Eof());
}

TEST_F(DataEnvironmentTest, TagVirGivesTheParametersInLineOrderWithTheirNames) {
    // The parameter rows are inserted B, A, C. Numero orders them A (1), B (2), C (3), and the
    // Parametro values follow that order.
    exec(
        "INSERT INTO ParTagVirtuali (ID_Tag, ID_TagPar, Parametro, Numero) VALUES (4, 2, -1, 2), (4, 1, 2, "
        "1), "
        "(4, 3, 0.5, 3)");
    de.TagVir(4);
    Recordset& rs = de.rsTagVir();
    EXPECT_EQ(column(rs, "NomeTag"), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(column(rs, "Parametro"), (QStringList{"2", "-1", "0.5"}));
    EXPECT_GE(rs.FieldIndex("ID_TagPar"), 0);
    // The query is re-run on the same recordset object that rs refers to. Tag 1 has no parameters,
    // so rs becomes empty.
    de.TagVir(1);
    EXPECT_EQ(rs.RecordCount(), 0);
}

TEST_F(DataEnvironmentTest, MonthlyCacheIsFoundByNameAndFirstOfMonthOnly) {
    Recordset& tot = de.rsTotMensili();
    tot.Open();
    const QDateTime march(QDate(2025, 3, 1), QTime(0, 0));
    const struct {
        const char* tag;
        QDateTime data;
        double total;
    } rows[] = {
        {"A", march, 10}, {"A", march.addSecs(15), 99}, {"B", march, 20}, {"A", march.addMonths(-1), 5}};
    for (const auto& r : rows) {
        tot.AddNew();
        tot.setField("Tag", r.tag);
        tot.setField("Data", r.data);
        tot.setField("Totalizzazione", r.total);
        tot.setField("TempoTotale", 3600);
        tot.Update();
    }
    de.qryTotMensili("A", march);
    Recordset& q = de.rsqryTotMensili();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.Field("Totalizzazione").toDouble(), 10.0);
    EXPECT_EQ(q.Field("Data").toDateTime(), march);
    // The default locale is saved here and restored after the loop, so later tests see the locale
    // they started with.
    const QLocale saved;
    for (const QLocale& locale : {QLocale::system(), QLocale(QLocale::Italian, QLocale::Italy)}) {
        QLocale::setDefault(locale);
        const QString shortDate = QLocale().toString(march.date(), QLocale::ShortFormat);
        // The date may arrive as text, either in the current locale's short format or in ISO form.
        // Both must parse to the same 1 March.
        for (const QString& text : {shortDate, QStringLiteral("2025-03-01 00:00:00")}) {
            de.qryTotMensili("a", text);  // names ignore case, as the tables' names do
            EXPECT_EQ(q.RecordCount(), 1) << text.toStdString();
        }
    }
    QLocale::setDefault(saved);
    // GetRows is indexed by column first and then by row.
    const auto array = q.GetRows();
    EXPECT_EQ(array[q.FieldIndex("Data")][0].toDateTime(), march);
    de.qryTotMensili("A", march.addDays(1));
    EXPECT_EQ(q.RecordCount(), 0);

    // Both of A's months go, and B stays. The command returns no rows, so its recordset stays
    // closed. tot was opened before the delete and must be requeried to see it.
    de.DeleteTagTot("A");
    tot.Requery();
    EXPECT_EQ(column(tot, "Tag"), QStringList{"B"});
    EXPECT_EQ(de.rsDeleteTagTot().isOpen(), false);
}

TEST_F(DataEnvironmentTest, CommandsOnOneTableKeepTheirOwnPositions) {
    // Adds three rows with ID_Tag 1, 2 and 3.
    exec("INSERT INTO Totalizzazioni (ID_Tag) VALUES (1), (2), (3)");
    Recordset& somma = de.rsSommaTotalizz();
    Recordset& rebuild = de.rsTotalizzazioni();
    somma.Open();
    rebuild.Open();
    // Two commands on the same table get separate recordsets. Each keeps its own cursor and its
    // own pending edit.
    EXPECT_NE(&somma, &rebuild);
    rebuild.Find("ID_Tag=3");
    rebuild.setField("Totalizzazione", 5.0);
    somma.Find("ID_Tag=3");
    somma.setField("Totalizzazione", 7.0);  // a tick during the rebuild
    somma.Update();
    // Whichever Update comes last wins. A third recordset reads back 5.0, and somma's cursor stays
    // on row 3.
    rebuild.Update();  // the rebuild writes its row at the end and replaces the tick's value
    de.rsLeggiTotalizz().Open();
    de.rsLeggiTotalizz().Find("ID_Tag = 3");
    EXPECT_EQ(de.rsLeggiTotalizz().Field("Totalizzazione").toDouble(), 5.0);
    EXPECT_EQ(somma.Field("ID_Tag").toInt(), 3);
}

TEST_F(DataEnvironmentTest, ARowDeletedElsewhereCannotBeUpdated) {
    exec("INSERT INTO Totalizzazioni (ID_Tag) VALUES (1)");
    Recordset& somma = de.rsSommaTotalizz();
    // The recordset holds the row, and a separate statement then deletes it. Updating the stale
    // row must throw RowNotFound, not report success.
    somma.Open();
    exec("DELETE FROM Totalizzazioni");
    somma.setField("Totalizzazione", 1.0);
    try {
        somma.Update();
        ADD_FAILURE() << "update of a missing row reported as done";
    } catch (const AppError& e) {
        EXPECT_EQ(e.Number(), DbError::RowNotFound);
    }
}

TEST_F(DataEnvironmentTest, CloseReleasesEverythingAndANewInstanceStartsClosed) {
    de.rsCategorie().Open();
    de.rsTag().Open();
    // Leaves a half-made row pending on rsTag when Close runs.
    de.rsTag().AddNew();
    de.rsTag().setField("Nome", "Mezza");
    // Close shuts both connections and every command's recordset, and the pending row is dropped
    // with them.
    de.Close();
    EXPECT_FALSE(de.Configurazione().isOpen());
    EXPECT_FALSE(de.Dati().isOpen());
    for (const QString& name : de.commandNames())
        EXPECT_FALSE(de.recordset(name).isOpen()) << name.toStdString();

    // A separate instance that only has the Configurazione file set. Opening the recordset is
    // enough to read the table.
    DataEnvironment fresh;
    fresh.Configurazione().setFile(folder.configurazione());
    fresh.rsTag().Open();
    // Four rows: the tags from SetUp, without "Mezza".
    EXPECT_EQ(fresh.rsTag().RecordCount(), 4);  // the half-made row was discarded
}

}  // namespace
