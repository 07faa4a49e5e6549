// The template databases: schema, saved queries, relationships and lookup rows.

#include <gtest/gtest.h>

#include <QSet>

#include "AppError.h"
#include "DbError.h"
#include "TemplateDatabases.h"

namespace {

// Each test gets a fresh copy of the template databases; store is declared before de, so it is
// constructed first when de is bound.
class TemplateDatabaseTest : public ::testing::Test {
protected:
    TemplateFolder folder;
    ScopedDataStore store{folder};
    DataEnvironment& de = DE();

    // Opens rs, which rereads its rows, and collects the column of every row as integers; rs is
    // left at Eof.
    QList<qint64> values(Recordset& rs, const char* column) {
        QList<qint64> out;
        for (rs.Open(); !rs.Eof(); rs.MoveNext()) out << rs.Field(column).toLongLong();
        return out;
    }

    // Adds a tag row and returns its ID.
    qint64 addTag(const QString& nome, bool virtuale = false) {
        // Each lookup key is set to 1, the first row of each lookup table. rsTag is reopened only
        // when closed, so an open one keeps its rows; the new row stays current after Update, so
        // its key can be read.
        Recordset& rs = de.rsTag();
        if (!rs.isOpen()) rs.Open();
        rs.AddNew();
        rs.setField("Nome", nome);
        rs.setField("ID_Categoria", 1);
        rs.setField("ID_UdM", 1);
        rs.setField("ID_UdMTot", 1);
        rs.setField("FattoreUdM", 1.0);
        rs.setField("Virtuale", virtuale);
        rs.Update();
        return rs.Field("ID_Tag").toLongLong();
    }
};

TEST_F(TemplateDatabaseTest, LookupRowsFollowThePeriodRules) {
    const auto sampling = values(de.rsPeriodoCampionamento(), "Valore");
    const auto periods = values(de.rsPeriodoTotalizzazione(), "Valore");
    ASSERT_FALSE(sampling.isEmpty());
    ASSERT_FALSE(periods.isEmpty());
    // Every sampling period divides 60. Every totalisation period is a multiple of 5, divides
    // 3600, and is a multiple of every sampling period; for example, 300 against 30 gives 300 % 30
    // == 0.
    for (qint64 s : sampling) EXPECT_EQ(60 % s, 0) << s;
    for (qint64 p : periods) {
        EXPECT_EQ(p % 5, 0) << p;
        EXPECT_EQ(3600 % p, 0) << p;
        for (qint64 s : sampling) EXPECT_EQ(p % s, 0) << p << " / " << s;
    }
    EXPECT_EQ(sampling, (QList<qint64>{1, 2, 5, 10, 15, 30}));
    EXPECT_EQ(values(de.rsIntervalliGrafico(), "Ore"), (QList<qint64>{6, 12, 24, 48, 96, 168, 360}));
    EXPECT_EQ(values(de.rsScheduleAzioni(), "ID_Azione"), (QList<qint64>{1, 2, 3, 4}));
    // ScheduleFrequenza fills rsScheduleFrequenza, which must hold 11 rows starting with ID 1.
    de.ScheduleFrequenza();
    EXPECT_EQ(de.rsScheduleFrequenza().RecordCount(), 11);
    EXPECT_EQ(de.rsScheduleFrequenza().Field("ID_Frequenza").toInt(), 1);
    EXPECT_EQ(de.rsScheduleFrequenza().Field("Frequenza").toString(), QStringLiteral("Ogni giorno"));

    // The defaults of a new tag come from the first rows.
    for (const char* command : {"CategorieOrdinate", "UdM", "UdMTot", "FattoriUdM", "PeriodoCampionamento"}) {
        Recordset& rs = de.recordset(command);
        rs.Open();
        EXPECT_GT(rs.RecordCount(), 0) << command;
    }
    de.rsPassword().Open();
    EXPECT_EQ(de.rsPassword().RecordCount(), 1);
}

TEST_F(TemplateDatabaseTest, SavedQueriesGiveTheirColumns) {
    const struct {
        const char* command;
        QStringList columns;  // every one must be present, in this order where the callers read by position
    } cases[] = {
        {"CategorieOrdinate", {"ID_Categoria", "Categoria"}},
        {"TagNonVirtuali", {"ID_Tag", "Nome"}},
        {"qrySchedule",
         {"ID_Schedule", "Descrizione", "ID_Azione", "Azione", "ID_Pagina", "Nome", "ID_Frequenza",
          "Frequenza", "Ora", "Minuto"}},
    };
    for (const auto& c : cases) {
        Recordset& rs = de.recordset(c.command);
        rs.Open();
        QStringList names;
        // Names are compared as a whole list, so a missing, extra or moved column fails.
        for (int i = 0; i < rs.FieldCount(); ++i) names << rs.FieldName(i);
        EXPECT_EQ(names, c.columns) << c.command;
    }
    Recordset& testo = de.rsTagsTesto();
    testo.Open();
    // For rsTagsTesto only the presence of each column is checked, at any position.
    for (const char* column : {"ID_Tag", "Nome", "Descrizione", "TCamp", "TagComp3", "ConstComp3",
                               "Categoria", "UdM", "UdMTot", "NomeFunzione"})
        EXPECT_GE(testo.FieldIndex(column), 0) << column;
}

TEST_F(TemplateDatabaseTest, ReportAndTotalsColumnsKeepTheirPositions) {
    const struct {
        const char* command;
        QStringList positions;
    } cases[] = {
        {"RisultatiPagina",
         {"Tag", "Descrizione", "UdM", "Valore", "UdMTot", "Totalizzazione", "TempoTotale", "TempoFL",
          "TempoFRInf", "TempoFRSup"}},
        {"RisultatiMensili",
         {"Tag", "Descrizione", "UdM", "Mese2", "Mese1", "GiornoPrec", "Totalizzazione", "TempoTotale",
          "TempoFL", "TempoFRInf", "TempoFRSup"}},
    };
    for (const auto& c : cases) {
        Recordset& rs = de.recordset(c.command);
        rs.Open();
        QStringList names;
        for (int i = 0; i < rs.FieldCount(); ++i) names << rs.FieldName(i);
        EXPECT_EQ(names, c.positions) << c.command;
    }
    Recordset& tot = de.rsLeggiTotalizz();
    tot.Open();
    const QStringList byPosition = {"Mese2",          "Mese1",       "GiornoPrec", "TotInizioGiornoCorr",
                                    "Totalizzazione", "TempoTotale", "TempoFL",    "TempoFRInf",
                                    "TempoFRSup"};
    // Positions 2 to 10 are fixed; positions 0, 1 and 11 may hold ID_Tag, UltimoAgg and Valore in
    // any order.
    for (int i = 0; i < byPosition.size(); ++i) EXPECT_EQ(tot.FieldName(i + 2), byPosition[i]);
    QSet<QString> free{tot.FieldName(0), tot.FieldName(1), tot.FieldName(11)};
    EXPECT_EQ(free, (QSet<QString>{"ID_Tag", "UltimoAgg", "Valore"}));
}

TEST_F(TemplateDatabaseTest, UniqueNamesIgnoreCase) {
    const struct {
        const char* command;
        const char* column;
        const char* first;
        const char* second;
    } cases[] = {
        {"Categorie", "Categoria", "Caldaie", "CALDAIE"},
        {"UdM", "UdM", "Nm3/h", "nm3/h"},
        {"UdMTot", "UdM", "Nm3", "Nm3"},
        {"PagineVisualizzazione", "Nome", "Centrale", "centrale"},
        {"Compensazione", "NomeFunzione", "Gas", "gas"},
    };
    for (const auto& c : cases) {
        Recordset& rs = de.recordset(c.command);
        rs.Open();
        const int before = rs.RecordCount();
        rs.AddNew();
        rs.setField(c.column, c.first);
        rs.Update();
        rs.AddNew();
        rs.setField(c.column, c.second);
        try {
            rs.Update();
            ADD_FAILURE() << c.command << ": duplicate accepted";
        } catch (const AppError& e) {
            EXPECT_EQ(e.Number(), DbError::RowRefused) << c.command;
        }
        // CancelUpdate drops the refused new row; after Requery only the first name has been
        // added.
        rs.CancelUpdate();
        rs.Requery();
        EXPECT_EQ(rs.RecordCount(), before + 1) << c.command;
    }
    addTag("P1");
    // Tag names also ignore case: "p1" is refused after "P1".
    EXPECT_THROW(addTag("p1"), AppError);
}

TEST_F(TemplateDatabaseTest, RelationshipsRefuseDeletingWhatIsUsed) {
    const qint64 a = addTag("A");
    const qint64 b = addTag("B");
    Recordset& tag = de.rsTag();
    tag.MoveFirst();
    tag.Find(QStringLiteral("ID_Tag=%1").arg(b));
    // A and B both use category 1 and unit 1 through addTag, and now B points at A, so each of
    // these rows is in use.
    tag.setField("TagComp1", a);  // B is compensated by A
    tag.Update();

    // The Delete must throw RowRefused; Requery and Find then show that the row is still in the
    // table.
    auto expectRefused = [](Recordset& rs, const QString& criterion) {
        rs.Open();
        rs.Find(criterion);
        ASSERT_FALSE(rs.Eof()) << criterion.toStdString();
        try {
            rs.Delete();
            ADD_FAILURE() << "delete accepted: " << criterion.toStdString();
        } catch (const AppError& e) {
            EXPECT_EQ(e.Number(), DbError::RowRefused);
        }
        rs.Requery();
        rs.Find(criterion);
        EXPECT_FALSE(rs.Eof()) << "row lost: " << criterion.toStdString();
    };
    expectRefused(de.rsCategorie(), "ID_Categoria = 1");
    expectRefused(de.rsUdM(), "ID_UdM=1");
    expectRefused(de.rsUdMTot(), "ID_UdM=1");
    expectRefused(de.rsTag(), QStringLiteral("ID_Tag=%1").arg(a));

    // A page used by a schedule.
    Recordset& pag = de.rsPagineVisualizzazione();
    pag.Open();
    pag.AddNew();
    pag.setField("Nome", "Centrale");
    pag.Update();
    const qint64 page = pag.Field("ID_Pagina").toLongLong();
    Recordset& sch = de.rsSchedule();
    sch.Open();
    sch.AddNew();
    // The schedule row points at the new page, so that page is in use.
    for (auto [column, value] :
         std::initializer_list<std::pair<const char*, QVariant>>{{"Descrizione", "Stampa"},
                                                                 {"ID_Azione", 1},
                                                                 {"ID_Pagina", page},
                                                                 {"ID_Frequenza", 1},
                                                                 {"Ora", 6},
                                                                 {"Minuto", 0}})
        sch.setField(column, value);
    sch.Update();
    expectRefused(pag, QStringLiteral("ID_Pagina=%1").arg(page));
}

TEST_F(TemplateDatabaseTest, ATagsOwnRowsDoNotBlockItsDeletion) {
    const qint64 par = addTag("Par");
    const qint64 vir = addTag("Vir", true);
    de.Configurazione().Execute(
        "INSERT INTO ParTagVirtuali (ID_Tag, ID_TagPar, Parametro, Numero) VALUES (?, ?, 2.0, 1)",
        {vir, par});
    de.Configurazione().Execute("INSERT INTO PagineVisualizzazione (Nome) VALUES ('P')");
    // The virtual tag has a parameter row, a page entry and a totals row, all pointing at it.
    de.Configurazione().Execute("INSERT INTO TagPagine (ID_Pagina, ID_Tag, Ordine) VALUES (1, ?, 1)", {vir});
    de.Configurazione().Execute("INSERT INTO Totalizzazioni (ID_Tag) VALUES (?)", {vir});

    Recordset& tag = de.rsTag();
    tag.Open();
    tag.Find(QStringLiteral("ID_Tag=%1").arg(vir));
    tag.Delete();  // its parameters, page entries and totals row do not block it
    tag.Requery();
    // One row is left: the tag "Par".
    EXPECT_EQ(tag.RecordCount(), 1);
    // Its totals row is left for the deletion of the running totals to find.
    de.rsTotalizzazioni().Open();
    EXPECT_EQ(de.rsTotalizzazioni().RecordCount(), 1);
    // TagVir for the deleted tag gives no rows.
    de.TagVir(vir);
    EXPECT_EQ(de.rsTagVir().RecordCount(), 0);
}

TEST_F(TemplateDatabaseTest, ScheduleRefusesAnEmptyRequiredColumn) {
    de.Configurazione().Execute("INSERT INTO PagineVisualizzazione (Nome) VALUES ('P')");
    const std::pair<const char*, QVariant> full[] = {
        {"Descrizione", "Stampa"}, {"ID_Azione", 1}, {"ID_Pagina", 1},
        {"ID_Frequenza", 1},       {"Ora", 6},       {"Minuto", 0}};
    Recordset& sch = de.rsSchedule();
    sch.Open();
    for (const auto& missing : full) {
        // Each required column is tried missing (null); Descrizione is also tried as an empty
        // string, and other columns skip that case.
        for (const QVariant& empty : {QVariant(), QVariant(QString())}) {
            if (empty.isValid() && QString(missing.first) != "Descrizione") continue;
            sch.AddNew();
            for (const auto& [column, value] : full)
                if (QString(column) != missing.first) sch.setField(column, value);
            if (empty.isValid()) sch.setField(missing.first, empty);
            try {
                sch.Update();
                ADD_FAILURE() << "accepted without " << missing.first;
            } catch (const AppError& e) {
                EXPECT_EQ(e.Number(), DbError::RowRefused) << missing.first;
            }
            // CancelUpdate drops the refused row before the next try, so no rows remain at the
            // end.
            sch.CancelUpdate();
        }
    }
    sch.Requery();
    EXPECT_EQ(sch.RecordCount(), 0);
}

TEST_F(TemplateDatabaseTest, BothFilesRunInWriteAheadLogModeWithForeignKeys) {
    for (Connection* c : {&de.Configurazione(), &de.Dati(), &dbDati().connection()}) {
        Recordset rs;
        const QString pragmas[][2] = {{"journal_mode", "wal"}, {"synchronous", "1"}, {"foreign_keys", "1"}};
        for (const auto& p : pragmas) {
            rs.setSource(*c, SourceKind::Sql, "SELECT * FROM pragma_" + p[0], LockType::ReadOnly);
            rs.Open();
            EXPECT_EQ(rs.Field(0).toString(), p[1]) << c->File().toStdString() << " " << p[0].toStdString();
        }
    }
    // The Dati file holds only the TotMensili table.
    EXPECT_EQ(dbDati().TableNames(), QStringList{"TotMensili"});
}

}  // namespace
