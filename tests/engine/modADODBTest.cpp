// Recordset helpers on the shared recordsets of DE.

#include <gtest/gtest.h>

#include "../platform/db/TemplateDatabases.h"
#include "AppError.h"
#include "DbError.h"
#include "ScriptedMessageService.h"
#include "modADODB.h"

namespace {

// Gives RecordPresente a value with an ID_Tag() accessor. The test passes it where a plain integer
// id is passed elsewhere, and expects both forms to find the same row.
struct FakeTag {
    qint32 id;
    qint32 ID_Tag() const { return id; }
};

// Each test gets a fresh folder, a data store over it and scripted message boxes. Members start up
// in declaration order, so folder must stay declared before store, which is built from it.
class ADODBTest : public ::testing::Test {
protected:
    TemplateFolder folder;
    ScopedDataStore store{folder};
    ScopedScriptedMessages messages;
    DataEnvironment& de = DE();

    // Boxes are read back through the scripted service, so a test can count them and check their
    // text instead of having them shown.
    ScriptedMessageService& boxes() { return static_cast<ScriptedMessageService&>(messageService()); }

    // Inserts one Totalizzazioni row per id through the configuration connection, not through any
    // recordset. A recordset that is already open does not see these rows until it is reopened.
    void addTotals(std::initializer_list<int> ids) {
        for (int id : ids)
            de.Configurazione().Execute("INSERT INTO Totalizzazioni (ID_Tag) VALUES (?)", {id});
    }
};

// Opening twice must not re-query. The second ApriRs on an open recordset leaves the row count and
// the current row as they were.
TEST_F(ADODBTest, ApriRsOpensOnlyAClosedRecordset) {
    addTotals({3, 5});
    Recordset& rs = de.rsSommaTotalizz();
    ApriRs(rs);
    ASSERT_TRUE(rs.isOpen());
    rs.MoveNext();
    // Row 7 goes in behind the open recordset. The count of 2 below shows it stays unseen.
    addTotals({7});
    ApriRs(rs);  // already open: keeps its rows and position
    EXPECT_EQ(rs.RecordCount(), 2);
    EXPECT_EQ(rs.Field("ID_Tag").toInt(), 5);
    EXPECT_TRUE(boxes().shown().isEmpty());

    // Dropping the table makes the next open fail. ApriRs is expected to show one box naming the
    // procedure and the error number, leave the recordset closed, and not throw.
    de.Configurazione().Execute("DROP TABLE RisultatiMensili");
    ApriRs(de.rsRisultatiMensili());
    EXPECT_FALSE(de.rsRisultatiMensili().isOpen());
    ASSERT_EQ(boxes().shown().size(), 1);
    EXPECT_TRUE(
        boxes().shown()[0].text.startsWith("Errore nella Procedura ApriRs\r\n\r\nErrore Numero: -2147217865"))
        << boxes().shown()[0].text.toStdString();
}

// ChiudiRs must cancel pending work before closing, both a row begun with AddNew and an edit of an
// existing row.
TEST_F(ADODBTest, ChiudiRsDiscardsAHalfDoneRow) {
    Recordset& rs = de.rsCategorie();
    ApriRs(rs);
    rs.AddNew();
    rs.setField("Categoria", "Mezza");
    ChiudiRs(rs);
    EXPECT_FALSE(rs.isOpen());
    ChiudiRs(rs);  // closed: nothing happens
    ApriRs(rs);
    // Only the template row is there after reopening, so the half-done "Mezza" row was never
    // saved.
    EXPECT_EQ(rs.RecordCount(), 1);
    rs.setField("Categoria", "Cambiata");  // an edit of an existing row is discarded too
    ChiudiRs(rs);
    ApriRs(rs);
    EXPECT_EQ(rs.Field("Categoria").toString(), QStringLiteral("Generale"));
    EXPECT_TRUE(boxes().shown().isEmpty());
}

// RecordPresente returns false at once on an empty recordset. On rows it searches from the first
// row, so the current position before the call does not matter.
TEST_F(ADODBTest, RecordPresenteFindsTheTagsRow) {
    Recordset& rs = de.rsSommaTotalizz();
    ApriRs(rs);
    EXPECT_FALSE(RecordPresente(rs, 5));  // no rows: false, no search
    ChiudiRs(rs);

    addTotals({3, 5, 8});
    ApriRs(rs);
    // The cursor is moved to the third row (id 8), past the row being searched for.
    rs.MoveNext();
    rs.MoveNext();
    EXPECT_TRUE(RecordPresente(rs, FakeTag{5}));  // searched from the first row
    EXPECT_EQ(rs.Field("ID_Tag").toInt(), 5);
    // A miss leaves the recordset at Eof, so callers must not read fields after a false result.
    EXPECT_FALSE(RecordPresente(rs, 4));
    EXPECT_TRUE(rs.Eof());
    EXPECT_TRUE(boxes().shown().isEmpty());

    ChiudiRs(rs);
    EXPECT_FALSE(RecordPresente(rs, 5));  // closed: the error box, then false
    ASSERT_EQ(boxes().shown().size(), 1);
    EXPECT_TRUE(boxes().shown()[0].text.startsWith("Errore nella Procedura RecordPresente"));
}

// Only the table that is named is emptied. A name carrying an extra statement, or a table that
// does not exist, throws AppError.
TEST_F(ADODBTest, SvuotaTabellaEmptiesTheNamedTableOnly) {
    de.Configurazione().Execute("INSERT INTO RisultatiPagina (Tag) VALUES ('A'), ('B')");
    addTotals({1});
    SvuotaTabella("RisultatiPagina");
    de.rsRisultatiPagina().Open();
    EXPECT_EQ(de.rsRisultatiPagina().RecordCount(), 0);
    EXPECT_THROW(SvuotaTabella("RisultatiPagina; DELETE FROM Totalizzazioni"), AppError);
    EXPECT_THROW(SvuotaTabella("Inesistente"), AppError);
    de.rsTotalizzazioni().Open();
    // Totalizzazioni still has its one row, so the appended DELETE never ran.
    EXPECT_EQ(de.rsTotalizzazioni().RecordCount(), 1);
}

TEST_F(ADODBTest, NomeCategoriaReadsTheOpenCategories) {
    de.Configurazione().Execute("INSERT INTO Categorie (Categoria) VALUES ('Vapore'), ('Acqua')");
    EXPECT_THROW(NomeCategoria(1), AppError);  // rsCategorie is expected open
    ApriRs(de.rsCategorie());
    // The template already holds "Generale" as id 1. "Vapore" and "Acqua" follow, so id 3 is
    // "Acqua".
    EXPECT_EQ(NomeCategoria(3), QStringLiteral("Acqua"));
    EXPECT_EQ(NomeCategoria(1), QStringLiteral("Generale"));
    try {
        // An id with no row throws AppError carrying NoCurrentRecord, not an empty name.
        NomeCategoria(42);
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_EQ(e.Number(), DbError::NoCurrentRecord);
    }
}

// PrimoValore reads the first column of the first row, wherever the cursor is. It gives 0 for an
// empty or a closed recordset, and it shows no box.
TEST_F(ADODBTest, PrimoValoreGivesTheFirstColumnOfTheFirstRowOrZero) {
    Recordset& campionamento = de.rsPeriodoCampionamento();
    ApriRs(campionamento);
    // Moving off the first row does not change the result, and the recordset is not left at Eof.
    campionamento.MoveNext();
    EXPECT_EQ(PrimoValore(campionamento).toInt(), 1);
    EXPECT_FALSE(campionamento.Eof());
    ApriRs(de.rsUdM());
    EXPECT_EQ(PrimoValore(de.rsUdM()).toInt(), 1);

    Recordset& empty = de.rsTotalizzazioni();
    ApriRs(empty);
    EXPECT_EQ(PrimoValore(empty), QVariant(0));
    EXPECT_EQ(PrimoValore(de.rsTagPagine()), QVariant(0));  // closed
    EXPECT_TRUE(boxes().shown().isEmpty());
}

}  // namespace
