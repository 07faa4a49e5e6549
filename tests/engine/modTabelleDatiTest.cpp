// Measurement tables: created on first open with their layout, renamed by copy, dropped quietly;
// failures shown in the box that names the table.

#include <gtest/gtest.h>

#include "../platform/db/TemplateDatabases.h"
#include "AppError.h"
#include "DbError.h"
#include "ScriptedMessageService.h"
#include "modTabelleDati.h"

namespace {

// Each test gets its own template folder, a data store over it and scripted message boxes. Member
// order matters because store is built from folder.
class TabelleDatiTest : public ::testing::Test {
protected:
    TemplateFolder folder;
    ScopedDataStore store{folder};
    ScopedScriptedMessages messages;

    ScriptedMessageService& boxes() { return static_cast<ScriptedMessageService&>(messageService()); }

    // Opens the table through ApriTabellaDati, which creates it if it is absent, and appends one
    // row with Min and Max one below and one above valore. The ASSERT inside this void helper only
    // returns from the helper.
    void append(const QString& table, const QDateTime& when, double valore, bool fl = false) {
        auto rs = ApriTabellaDati(table);
        ASSERT_TRUE(rs);
        rs->AddNew();
        rs->setField("Data", when);
        rs->setField("Valore", valore);
        rs->setField("Min", valore - 1);
        rs->setField("Max", valore + 1);
        rs->setField("FL", fl);
        rs->setField("FRInf", false);
        rs->setField("FRSup", false);
        rs->Update();
        rs->Close();
    }

    // Collects the Valore column of every row in the order the snapshot returns them.
    QList<double> valori(const QString& table) {
        QList<double> out;
        for (auto rs = dbDati().OpenSnapshot(table); !rs->Eof(); rs->MoveNext())
            out << rs->Field("Valore").toDouble();
        return out;
    }
};

TEST_F(TabelleDatiTest, FirstOpenCreatesTheTableWithItsLayout) {
    EXPECT_FALSE(dbDati().TableExists("FT101"));
    auto rs = ApriTabellaDati("FT101");
    ASSERT_TRUE(rs);
    QStringList names, formats;
    for (int i = 0; i < rs->FieldCount(); ++i) {
        names << rs->FieldName(i);
        formats << rs->FieldFormat(i);
    }
    EXPECT_EQ(names, (QStringList{"Data", "Valore", "Min", "Max", "FL", "FRInf", "FRSup"}));
    // Only the three flag columns carry the On/Off format.
    EXPECT_EQ(formats, (QStringList{"", "", "", "", "On/Off", "On/Off", "On/Off"}));
    EXPECT_EQ(rs->RecordCount(), 0);  // opened for appending: nothing read
    EXPECT_TRUE(boxes().shown().isEmpty());

    const QDateTime end(QDate(2025, 3, 1), QTime(10, 21, 0));
    append("FT101", end, 5.5, true);
    auto check = dbDati().OpenSnapshot("FT101");
    ASSERT_EQ(check->RecordCount(), 1);
    EXPECT_EQ(check->Field("Data").toDateTime(), end);
    // A true flag is stored as -1 and a false one as 0. Max is 5.5 + 1 = 6.5.
    EXPECT_EQ(check->Field("FL").toInt(), -1);
    EXPECT_EQ(check->Field("FRSup").toInt(), 0);
    EXPECT_EQ(check->Field("Max").toDouble(), 6.5);
}

TEST_F(TabelleDatiTest, RenameMovesEveryRowToTheNewName) {
    for (int i = 0; i < 3; ++i) append("A", QDateTime(QDate(2025, 3, 1), QTime(10, i, 0)), i);
    RinominaTabellaDati("A", "B");
    EXPECT_FALSE(dbDati().TableExists("A"));
    EXPECT_EQ(valori("B"), (QList<double>{0, 1, 2}));
    auto rs = ApriTabellaDati("B");
    EXPECT_EQ(rs->FieldCount(), 7);
    EXPECT_EQ(rs->FieldFormat(6), QStringLiteral("On/Off"));

    // A change of case alone keeps the rows too.
    RinominaTabellaDati("B", "b");
    // After a rename that only changes case, just TotMensili and "b" remain, so no copy is left
    // under "B".
    EXPECT_EQ(dbDati().TableNames(), (QStringList{"TotMensili", "b"}));
    EXPECT_EQ(valori("b"), (QList<double>{0, 1, 2}));
}

// Renaming onto an existing table (Failed) or onto a name with a space (InvalidName) throws, and
// both tables keep their single rows.
TEST_F(TabelleDatiTest, AFailedRenameLeavesTheOldTableAsItWas) {
    append("A", QDateTime(QDate(2025, 3, 1), QTime(10, 0, 0)), 1);
    append("B", QDateTime(QDate(2025, 3, 1), QTime(10, 0, 0)), 9);
    const struct {
        const char* to;
        qint64 number;
    } cases[] = {{"B", DbError::Failed}, {"B C", DbError::InvalidName}};
    for (const auto& c : cases) {
        try {
            RinominaTabellaDati("A", c.to);
            ADD_FAILURE() << c.to;
        } catch (const AppError& e) {
            EXPECT_EQ(e.Number(), c.number) << c.to;
        }
        EXPECT_EQ(valori("A"), QList<double>{1});
        EXPECT_EQ(valori("B"), QList<double>{9});
    }
    // The connection is usable afterwards (no transaction left open).
    append("A", QDateTime(QDate(2025, 3, 1), QTime(10, 1, 0)), 2);
    EXPECT_EQ(valori("A"), (QList<double>{1, 2}));
}

// EliminaTabellaDati swallows every error. This covers a table already dropped, one that never
// existed, and a name with trailing SQL, which neither drops TotMensili nor shows a box.
TEST_F(TabelleDatiTest, DropIgnoresEveryFailure) {
    append("A", QDateTime(QDate(2025, 3, 1), QTime(10, 0, 0)), 1);
    EliminaTabellaDati("A");
    EXPECT_FALSE(dbDati().TableExists("A"));
    EliminaTabellaDati("A");
    EliminaTabellaDati("Mai_esistita");
    EliminaTabellaDati("TotMensili; --");
    EXPECT_TRUE(dbDati().TableExists("TotMensili"));
    EXPECT_TRUE(boxes().shown().isEmpty());

    // A tag that gets its name back later starts on a new, empty table.
    append("A", QDateTime(QDate(2025, 3, 2), QTime(10, 0, 0)), 7);
    EXPECT_EQ(valori("A"), QList<double>{7});
}

TEST_F(TabelleDatiTest, OpenFailuresShowTheBoxNamingTheTable) {
    // Every failure box starts with the procedure name with the table in brackets, a blank line,
    // then the error number.
    const QString prefix =
        QStringLiteral("Errore nella Procedura ApriTabellaDati(%1)\r\n\r\nErrore Numero: %2\r\n");

    // A hyphen makes the name invalid, so ApriTabellaDati returns null and shows one OK-only box.
    EXPECT_FALSE(ApriTabellaDati("FT-101"));
    ASSERT_EQ(boxes().shown().size(), 1);
    EXPECT_TRUE(boxes().shown()[0].text.startsWith(prefix.arg("FT-101").arg(DbError::InvalidName)))
        << boxes().shown()[0].text.toStdString();
    EXPECT_EQ(boxes().shown()[0].style, MsgBox::OKOnly);
    boxes().clear();

    // A database that refuses writes cannot get the new table.
    dbDati().Execute("PRAGMA query_only = 1");
    // With query_only set, creating the table is refused and the box reports ReadOnly.
    EXPECT_FALSE(ApriTabellaDati("FT200"));
    ASSERT_EQ(boxes().shown().size(), 1);
    EXPECT_TRUE(boxes().shown()[0].text.startsWith(prefix.arg("FT200").arg(DbError::ReadOnly)))
        << boxes().shown()[0].text.toStdString();
    dbDati().Execute("PRAGMA query_only = 0");
    boxes().clear();

    // Another program holds the file exclusively (taken while this program was not connected:
    // in write-ahead-log mode nobody can shut out a connected reader).
    dbDati().Close();
    // A second connection takes an exclusive lock by starting an exclusive transaction and writing
    // while dbDati is closed.
    Connection other;
    other.setFile(folder.dati());
    other.Open();
    other.Execute(
        "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO TotMensili (Tag) VALUES ('x');");
    // A short busy timeout makes the open give up quickly with Locked instead of waiting on the
    // other connection.
    dbDati().connection().setBusyTimeout(20);
    EXPECT_FALSE(ApriTabellaDati("FT101"));
    ASSERT_EQ(boxes().shown().size(), 1);
    EXPECT_TRUE(boxes().shown()[0].text.startsWith(prefix.arg("FT101").arg(DbError::Locked)))
        << boxes().shown()[0].text.toStdString();
    // Rolling back and closing releases the lock before the next case.
    other.Execute("ROLLBACK");
    other.Close();

    // Without dbDati (no configuration open).
    boxes().clear();
    // With dbDati gone, ApriTabellaDati still returns null and shows one box rather than failing
    // outright.
    dataStore().dbDati.reset();
    EXPECT_FALSE(ApriTabellaDati("FT101"));
    EXPECT_EQ(boxes().shown().size(), 1);
}

// PeriodoTot does not exist until CreaTabellaPeriodoTot runs. A second creation throws because the
// table is already there.
TEST_F(TabelleDatiTest, PeriodoTotHasItsTwoColumns) {
    EXPECT_THROW(dbDati().OpenTable("PeriodoTot"), AppError);
    CreaTabellaPeriodoTot();
    auto rs = dbDati().OpenTable("PeriodoTot");
    EXPECT_EQ(rs->FieldCount(), 2);
    EXPECT_EQ(rs->FieldName(0), QStringLiteral("Data"));
    EXPECT_EQ(rs->FieldName(1), QStringLiteral("TTot"));
    EXPECT_THROW(CreaTabellaPeriodoTot(), AppError);
}

}  // namespace
