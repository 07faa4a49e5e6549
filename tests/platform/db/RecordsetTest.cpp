// The client-side static recordset: navigation, edits, new rows, deletion, find, requery, rows as
// an array, value types.

#include <gtest/gtest.h>

#include <functional>

#include "AppError.h"
#include "DbError.h"
#include "TemplateDatabases.h"

namespace {

// Each test gets a fresh template folder and a data store scoped to it, so rows added by one test
// never reach the next; store is declared before de, so it is constructed first when de is bound.
class RecordsetTest : public ::testing::Test {
protected:
    TemplateFolder folder;
    ScopedDataStore store{folder};
    DataEnvironment& de = DE();

    // Categories "Generale" (1), then the given names.
    Recordset& categories(std::initializer_list<const char*> names) {
        // Rows are inserted through Configurazione with a bound parameter before the recordset
        // opens, so the opened rows already hold them after "Generale"; the tests then expect them
        // in that order with keys 2, 3 and so on.
        for (const char* n : names)
            de.Configurazione().Execute("INSERT INTO Categorie (Categoria) VALUES (?)", {n});
        Recordset& rs = de.rsCategorie();
        rs.Open();
        return rs;
    }

    // Returns the number of the AppError that f throws; if f returns normally the test is marked
    // failed and 0 comes back, while any other exception type passes through uncaught.
    static qint64 expectError(const std::function<void()>& f) {
        try {
            f();
        } catch (const AppError& e) {
            return e.Number();
        }
        ADD_FAILURE() << "no error";
        return 0;
    }
};

TEST_F(RecordsetTest, WalksEveryRowWithAnExactCount) {
    Recordset& rs = categories({"B", "C"});
    EXPECT_EQ(rs.RecordCount(), 3);
    QStringList seen;
    // The column is read as "categoria", lower case, so Field finds names whatever their case.
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) seen << rs.Field("categoria").toString();
    EXPECT_EQ(seen, (QStringList{"Generale", "B", "C"}));
    // The loop ends with Eof true, so reading a field or moving on throws NoCurrentRecord; an
    // unknown name throws ItemNotFound instead, and after Close even RecordCount throws
    // ObjectClosed.
    EXPECT_EQ(expectError([&] { rs.Field(0); }), DbError::NoCurrentRecord);
    EXPECT_EQ(expectError([&] { rs.MoveNext(); }), DbError::NoCurrentRecord);
    EXPECT_EQ(expectError([&] { rs.Field("Nessuna"); }), DbError::ItemNotFound);
    rs.Close();
    EXPECT_EQ(expectError([&] { rs.RecordCount(); }), DbError::ObjectClosed);
}

TEST_F(RecordsetTest, NewRowGetsItsKeyAndStaysCurrent) {
    Recordset& rs = categories({});
    // Update ends Add mode and leaves the new row current, with key 2 because "Generale" already
    // holds 1.
    rs.AddNew();
    EXPECT_EQ(rs.EditMode(), EditMode::Add);
    rs.setField("Categoria", "Vapore");
    rs.Update();
    EXPECT_EQ(rs.EditMode(), EditMode::None);
    EXPECT_EQ(rs.Field("Categoria").toString(), QStringLiteral("Vapore"));
    EXPECT_EQ(rs.Field("ID_Categoria").toInt(), 2);
    EXPECT_EQ(rs.RecordCount(), 2);
    // Keys are not reused after a deletion.
    rs.Delete();
    rs.AddNew();
    rs.setField("Categoria", "Acqua");
    rs.Update();
    EXPECT_EQ(rs.Field("ID_Categoria").toInt(), 3);
}

TEST_F(RecordsetTest, PendingChangesAreWrittenOnlyByUpdateOrAMove) {
    Recordset& rs = categories({"B"});
    // Four ways of ending an edit, each tried once on an existing row and once on a new row, with
    // whether the text must reach the table.
    const struct {
        const char* name;
        std::function<void(Recordset&)> finish;
        bool written;
    } cases[] = {
        {"Update", [](Recordset& r) { r.Update(); }, true},
        {"MoveNext", [](Recordset& r) { r.MoveNext(); }, true},
        {"CancelUpdate", [](Recordset& r) { r.CancelUpdate(); }, false},
        {"Close", [](Recordset& r) { r.Close(); }, false},
    };
    for (const auto& c : cases) {
        for (bool adding : {false, true}) {
            // The Close case leaves the recordset closed, so it is reopened before the next run.
            if (!rs.isOpen()) rs.Open();
            rs.MoveFirst();
            // The text is different for each case and mode, so the count below finds only the row
            // of this run.
            const QString text = QStringLiteral("%1-%2").arg(c.name).arg(adding);
            if (adding) rs.AddNew();
            rs.setField("Categoria", text);
            EXPECT_EQ(rs.EditMode(), adding ? EditMode::Add : EditMode::InProgress);
            c.finish(rs);
            // A separate read-only SQL recordset counts what is in the table itself, not what the
            // edited recordset holds.
            Recordset check;
            check.setSource(de.Configurazione(), SourceKind::Sql,
                            "SELECT count(*) FROM Categorie WHERE Categoria = ?", LockType::ReadOnly);
            check.setParameters({text});
            check.Open();
            EXPECT_EQ(check.Field(0).toInt(), c.written ? 1 : 0) << text.toStdString();
        }
    }
}

TEST_F(RecordsetTest, DeleteLeavesTheNextRowForMoveNext) {
    Recordset& rs = categories({"B", "C", "D"});
    QStringList kept;
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
        // Deleting B must not make the next MoveNext skip C: both B and C are deleted, so kept
        // holds only Generale and D.
        if (rs.Field("Categoria").toString() == "B" || rs.Field("Categoria").toString() == "C")
            rs.Delete();
        else
            kept << rs.Field("Categoria").toString();
    }
    EXPECT_EQ(kept, (QStringList{"Generale", "D"}));
    EXPECT_EQ(rs.RecordCount(), 2);
    // RecordCount drops at once after the deletes; Requery shows that they reached the table.
    rs.Requery();
    EXPECT_EQ(rs.RecordCount(), 2);
}

TEST_F(RecordsetTest, FindSearchesForwardFromTheCurrentRow) {
    Recordset& rs = categories({"B", "C"});
    // Criterion, rows to skip first, expected row. Spaces and the case of the column name do not
    // matter, and 3.0 matches 3. Starting on B (one skip), ID 1 runs forward past the end because
    // Generale lies behind, while ID 2 finds B itself, so the current row is searched too.
    const struct {
        const char* criterion;
        int startAt;        // rows to skip before the search
        const char* found;  // nullptr: at the end
    } cases[] = {
        {"ID_Categoria=2", 0, "B"},     {"ID_Categoria = 2", 0, "B"}, {"id_categoria =3", 0, "C"},
        {"ID_Categoria=1", 1, nullptr}, {"ID_Categoria=2", 1, "B"},   {"ID_Categoria=9", 0, nullptr},
        {"ID_Categoria = 3.0", 0, "C"},
    };
    for (const auto& c : cases) {
        rs.MoveFirst();
        for (int i = 0; i < c.startAt; ++i) rs.MoveNext();
        rs.Find(c.criterion);
        if (c.found)
            EXPECT_EQ(rs.Field("Categoria").toString(), QString(c.found)) << c.criterion;
        else
            EXPECT_TRUE(rs.Eof()) << c.criterion;
    }
    // Only a column=number criterion is taken: a text comparison, another operator or a trailing
    // statement throws InvalidArgument, and an unknown column throws ItemNotFound.
    for (const char* bad : {"Categoria = 'B'", "ID_Categoria > 1", "ID_Categoria=1; DROP TABLE Tag"})
        EXPECT_EQ(expectError([&] { rs.Find(bad); }), DbError::InvalidArgument) << bad;
    EXPECT_EQ(expectError([&] { rs.Find("Manca=1"); }), DbError::ItemNotFound);
}

// Find looks rows up by the number (not row by row): what it finds follows rows added, edited
// and deleted after the first Find.
TEST_F(RecordsetTest, FindFollowsRowsAddedEditedAndDeleted) {
    // N holds 1, 2, 2, null and the text "x", so the lookup must cope with duplicates, nulls and
    // values that are not numbers.
    dbDati().Execute("CREATE TABLE Misure (N INTEGER, Nome TEXT)");
    for (const auto& [n, nome] : std::vector<std::pair<QVariant, const char*>>{
             {1, "a"}, {2, "b"}, {2, "c"}, {QVariant(), "d"}, {"x", "e"}})
        dbDati().Execute("INSERT INTO Misure (N, Nome) VALUES (?, ?)", {n, nome});
    Recordset rs;
    rs.setSource(dbDati().connection(), SourceKind::Table, "Misure", LockType::Optimistic);
    rs.Open();
    auto find = [&](const char* criterion, bool fromFirst = true) -> QString {
        if (fromFirst) rs.MoveFirst();
        rs.Find(criterion);
        return rs.Eof() ? QStringLiteral("(fine)") : rs.Field("Nome").toString();
    };
    EXPECT_EQ(find("N=2"), "b");
    rs.MoveNext();
    // After MoveNext past b, a search from the current row skips b and finds the second 2, c.
    EXPECT_EQ(find("N=2", false), "c");
    EXPECT_EQ(find("N=7"), "(fine)");

    rs.AddNew();
    rs.setField("N", 7);
    rs.setField("Nome", "f");
    rs.Update();
    EXPECT_EQ(find("N=7"), "f");

    // b becomes 9 here: N=2 must now find c and N=9 must find b.
    find("N=2");
    rs.setField("N", 9);
    rs.Update();
    EXPECT_EQ(find("N=2"), "c");
    EXPECT_EQ(find("N=9"), "b");

    rs.Delete();  // b
    EXPECT_EQ(find("N=9"), "(fine)");
    EXPECT_EQ(find("N=2"), "c");
    EXPECT_EQ(find("N=7"), "f");
    EXPECT_EQ(find("N=1"), "a");

    // An edit still pending is written by the Find, which then starts from that row.
    rs.setField("N", 5);
    EXPECT_EQ(find("N=5", false), "a");
}

TEST_F(RecordsetTest, GetRowsGivesColumnsByRowsFromTheCurrentRow) {
    Recordset& rs = categories({"B", "C"});
    rs.MoveNext();
    // GetRows starts at B. The outer list holds the two columns (key, name) and each inner list
    // holds the rows B and C, so rows[1] is the name column; the recordset is left at Eof.
    const auto rows = rs.GetRows();
    ASSERT_EQ(rows.size(), 2);  // columns
    ASSERT_EQ(rows[0].size(), 2);
    EXPECT_EQ(rows[1][0].toString(), QStringLiteral("B"));
    EXPECT_EQ(rows[1][1].toString(), QStringLiteral("C"));
    EXPECT_TRUE(rs.Eof());
}

TEST_F(RecordsetTest, RequeryShowsChangesMadeElsewhere) {
    Recordset& rs = categories({});
    de.Configurazione().Execute("INSERT INTO Categorie (Categoria) VALUES ('Nuova')");
    // The recordset is a copy taken at Open: the row added elsewhere shows only after Requery.
    EXPECT_EQ(rs.RecordCount(), 1);
    rs.Requery();
    EXPECT_EQ(rs.RecordCount(), 2);
    rs.setField("Categoria", "X");
    EXPECT_EQ(expectError([&] { rs.Requery(); }), DbError::EditPending);
}

TEST_F(RecordsetTest, ReadOnlyAndQueryRecordsetsRefuseEdits) {
    // Read-only commands and saved queries refuse AddNew with NotUpdatable.
    for (const char* command : {"PeriodoCampionamento", "LeggiTotalizz", "CategorieOrdinate", "TagsTesto"}) {
        Recordset& rs = de.recordset(command);
        rs.Open();
        EXPECT_EQ(expectError([&] { rs.AddNew(); }), DbError::NotUpdatable) << command;
    }
    Recordset& rs = de.rsPeriodoCampionamento();
    // rsPeriodoCampionamento is still open from the loop; setting a field is refused as well.
    EXPECT_EQ(expectError([&] { rs.setField(0, 7); }), DbError::NotUpdatable);
}

TEST_F(RecordsetTest, ValuesKeepTheirTypes) {
    Recordset& tot = de.rsSommaTotalizz();
    tot.Open();
    const QDateTime later(QDate(2025, 10, 26), QTime(23, 59, 59));
    tot.AddNew();
    tot.setField("ID_Tag", 7);
    tot.setField("UltimoAgg", later);
    tot.setField("Totalizzazione", 1234.5);
    tot.setField("TempoTotale", 86400);
    tot.Update();
    // Requery reads the row back from the file, so the checks below see the stored values and not
    // the values just set.
    tot.Requery();
    EXPECT_EQ(tot.Field("UltimoAgg").toDateTime(), later);
    EXPECT_EQ(tot.Field("Totalizzazione").toDouble(), 1234.5);
    EXPECT_EQ(tot.Field("TempoTotale").toInt(), 86400);
    EXPECT_EQ(tot.Field("Mese2").toDouble(), 0.0);

    // Raw SQL shows the stored form: typeof gives "integer", and UltimoAgg + 0 gives the seconds
    // since the epoch.
    Recordset raw;
    raw.setSource(de.Configurazione(), SourceKind::Sql,
                  "SELECT UltimoAgg + 0, typeof(UltimoAgg) FROM Totalizzazioni", LockType::ReadOnly);
    raw.Open();
    // Stored as the instant: whole seconds since the epoch.
    EXPECT_EQ(raw.Field(1).toString(), QStringLiteral("integer"));
    EXPECT_EQ(raw.Field(0).toLongLong(), later.toSecsSinceEpoch());

    // Yes/no: -1 and 0, whatever form the caller wrote.
    Recordset& tag = de.rsTag();
    tag.Open();
    const struct {
        QVariant written;
        int stored;
    } yesNo[] = {{true, -1}, {false, 0}, {1, -1}, {-1, -1}, {0, 0}};
    int n = 0;
    for (const auto& c : yesNo) {
        tag.AddNew();
        tag.setField("Nome", QStringLiteral("T%1").arg(++n));
        tag.setField("Virtuale", c.written);
        tag.Update();
        EXPECT_EQ(tag.Field("Virtuale").toInt(), c.stored) << c.written.toString().toStdString();
        EXPECT_EQ(tag.Field("Virtuale").toBool(), c.stored != 0);
    }
    // A row given only a name: Descrizione stays null and SQR reads 0.
    tag.AddNew();
    tag.setField("Nome", "Vuoto");
    tag.Update();
    EXPECT_TRUE(tag.Field("Descrizione").isNull());
    EXPECT_EQ(tag.Field("SQR").toInt(), 0);
}

TEST_F(RecordsetTest, ReportTablesKeepTheInsertionOrder) {
    Recordset& rs = de.rsRisultatiPagina();
    rs.Open();
    // The names are not in sorted order, so reading them back in this order shows that no sort was
    // applied.
    const QStringList names = {"Z", "A", "M", "B"};
    for (const QString& n : names) {
        rs.AddNew();
        rs.setField(0, n);
        rs.Update();
    }
    rs.Requery();
    // GetRows()[0] is the first column, read across all rows in order.
    EXPECT_EQ(rs.GetRows()[0], (QVector<QVariant>{"Z", "A", "M", "B"}));
}

TEST_F(RecordsetTest, ValuesNeverBecomeSqlText) {
    const QString hostile = QStringLiteral("x'); DROP TABLE Tag; --");
    // The hostile text is bound as a value both here and through Update below; the count of 3 is
    // Generale plus these two rows, and rsTag still opens.
    de.Configurazione().Execute("INSERT INTO Categorie (Categoria) VALUES (?)", {hostile});
    Recordset& rs = de.rsCategorie();
    rs.Open();
    rs.AddNew();
    rs.setField("Categoria", hostile + "2");
    rs.Update();
    rs.Requery();
    EXPECT_EQ(rs.RecordCount(), 3);
    de.rsTag().Open();  // still there
    // A statement with parameters is one statement: a second one is refused, not skipped.
    de.Configurazione().Execute("INSERT INTO Tag (Nome) VALUES ('Resta')");
    // A statement with parameters followed by a second statement throws, and DELETE FROM Tag does
    // not run, so "Resta" is still the only tag.
    EXPECT_THROW(
        de.Configurazione().Execute("DELETE FROM RisultatiPagina WHERE Tag = ?; DELETE FROM Tag", {"x"}),
        AppError);
    de.rsTag().Requery();
    EXPECT_EQ(de.rsTag().RecordCount(), 1);
    // A trailing comment after the one statement is accepted.
    de.Configurazione().Execute("DELETE FROM RisultatiPagina WHERE Tag = ?; -- note", {"x"});
    // The hostile name, passed as the query's value, matches no row.
    de.qryTotMensili(hostile, QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
    EXPECT_EQ(de.rsqryTotMensili().RecordCount(), 0);
}

}  // namespace
