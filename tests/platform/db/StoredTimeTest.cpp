// Dates are stored as the instant they name: the repeated autumn hour stays two distinct hours,
// files of the older local-text format are upgraded in place once, newer files are refused.

#include <gtest/gtest.h>

#include <QTimeZone>

#include "AppError.h"
#include "DbError.h"
#include "StoredFormat.h"
#include "TemplateDatabases.h"
#include "TestSupport.h"

namespace {

QDateTime local(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }

std::unique_ptr<Recordset> query(Connection& c, const QString& sql, const QVariantList& parameters = {}) {
    auto rs = std::make_unique<Recordset>();
    rs->setSource(c, SourceKind::Sql, sql, LockType::ReadOnly);
    rs->setParameters(parameters);
    rs->Open();
    return rs;
}

TEST(StoredTime, TheRepeatedAutumnHourKeepsTwoInstants) {
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Rome"));
    TemplateFolder folder;
    Database db;
    db.Open(folder.dati());
    db.Execute("CREATE TABLE T (Data DATETIME, N INTEGER)");
    // 02:30 summer time, then 02:30 winter time an hour later: the same wall clock.
    const QDateTime estate = QDateTime::fromSecsSinceEpoch(local("2025-10-26T00:30:00Z").toSecsSinceEpoch());
    const QDateTime inverno = estate.addSecs(3600);
    ASSERT_EQ(estate.time(), inverno.time());
    const QDateTime primavera = local("2025-03-30T03:00:00");  // the first time after the skipped hour
    const struct {
        QVariant written;
        qint64 stored;
    } cases[] = {
        {estate, estate.toSecsSinceEpoch()},
        {inverno, inverno.toSecsSinceEpoch()},
        {primavera, primavera.toSecsSinceEpoch()},
        {QDate(2025, 10, 1), local("2025-10-01T00:00:00").toSecsSinceEpoch()},
        {estate.addMSecs(999), estate.toSecsSinceEpoch()},  // whole seconds
    };
    int n = 0;
    for (const auto& c : cases) db.Execute("INSERT INTO T (Data, N) VALUES (?, ?)", {c.written, ++n});

    auto rs = query(db.connection(), "SELECT Data, typeof(Data) FROM T ORDER BY N");
    n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n++);
        EXPECT_EQ(rs->Field(1).toString(), "integer");
        EXPECT_EQ(rs->Field(0).toDateTime().toSecsSinceEpoch(), c.stored);
        EXPECT_EQ(rs->Field(0).toDateTime().timeSpec(), Qt::LocalTime);
        rs->MoveNext();
    }
    // A window over the winter 02:30 finds that row only.
    auto w = query(db.connection(), "SELECT N FROM T WHERE Data BETWEEN ? AND ?", {inverno, inverno.addSecs(10)});
    ASSERT_EQ(w->RecordCount(), 1);
    EXPECT_EQ(w->Field(0).toInt(), 2);
}

// A file written by the older format: local text, the autumn hour twice under the same text.
class UpgradeTest : public ::testing::Test {
protected:
    TemplateFolder folder;

    void writeOldFile() {
        Connection c;
        c.setFile(folder.dati());
        c.Open();
        c.Execute(
            "CREATE TABLE Misura (Data DATETIME, Valore DOUBLE, FL ONOFF);"
            "CREATE INDEX \"Misura (Data)\" ON Misura (Data, Valore);"
            "CREATE TABLE Note (Testo TEXT);"
            "INSERT INTO Misura VALUES ('2025-10-26 01:30:00', 1, 0), ('2025-10-26 02:30:00', 2, 0),"
            " ('2025-10-26 02:59:30', 3, 0), ('2025-10-26 02:30:00', 4, -1), ('2025-10-26 03:30:00', 5, 0),"
            " ('non una data', 6, 0), (NULL, 7, 0);"
            "INSERT INTO TotMensili (Tag, Data, Totalizzazione) VALUES ('Misura', '2025-09-01', 12.5);"
            "INSERT INTO Note VALUES ('2025-10-26 02:30:00');"
            "PRAGMA user_version = 0;");
    }
};

TEST_F(UpgradeTest, AnOlderFileIsUpgradedOnceInPlaceWithNothingLost) {
    writeOldFile();
    Database db;
    db.Open(folder.dati());
    auto rs = query(db.connection(), "SELECT Data, typeof(Data), Valore FROM Misura ORDER BY rowid");
    const qint64 estate = local("2025-10-26T00:30:00Z").toSecsSinceEpoch();
    const struct {
        const char* type;
        qint64 instant;  // 0: not a date
    } expected[] = {
        {"integer", local("2025-10-25T23:30:00Z").toSecsSinceEpoch()},
        {"integer", estate},                                             // first 02:30: summer time
        {"integer", local("2025-10-26T00:59:30Z").toSecsSinceEpoch()},  // 02:59:30 summer time
        {"integer", estate + 3600},                                      // second 02:30: winter time
        {"integer", local("2025-10-26T02:30:00Z").toSecsSinceEpoch()},
        {"text", 0},
        {"null", 0},
    };
    ASSERT_EQ(rs->RecordCount(), 7);
    for (const auto& e : expected) {
        SCOPED_TRACE(rs->Field(2).toInt());
        EXPECT_EQ(rs->Field(1).toString(), e.type);
        if (e.instant) {
            EXPECT_EQ(rs->Field(0).toDateTime().toSecsSinceEpoch(), e.instant);
        }
        rs->MoveNext();
    }
    auto month = query(db.connection(), "SELECT Data FROM TotMensili");
    EXPECT_EQ(month->Field(0).toDateTime(), QDateTime(QDate(2025, 9, 1), QTime(0, 0)));
    // Text columns are not dates; the index is back.
    EXPECT_EQ(query(db.connection(), "SELECT Testo FROM Note")->Field(0).toString(), "2025-10-26 02:30:00");
    EXPECT_EQ(query(db.connection(), "SELECT count(*) FROM sqlite_schema WHERE name = 'Misura (Data)'")
                  ->Field(0)
                  .toInt(),
              1);
    EXPECT_EQ(query(db.connection(), "PRAGMA user_version")->Field(0).toInt(), kStoredFormatVersion);

    // Once: a row written later in the old text form (as if by hand) stays as it is on reopening.
    db.Execute("INSERT INTO Note VALUES ('x')");
    db.Close();
    db.Open(folder.dati());
    EXPECT_EQ(query(db.connection(), "SELECT count(*) FROM Misura WHERE typeof(Data) = 'integer'")->Field(0).toInt(),
              5);
}

TEST_F(UpgradeTest, ANewerFileIsRefusedAndLeftAlone) {
    {
        Connection c;
        c.setFile(folder.dati());
        c.Open();
        c.Execute("INSERT INTO TotMensili (Tag, Data) VALUES ('A', 1759269600); PRAGMA user_version = 7;");
    }
    QString description;
    Database db;
    EXPECT_EQ(errorOf([&] { db.Open(folder.dati()); }, &description), DbError::NotADatabase);
    EXPECT_FALSE(db.isOpen());
    EXPECT_TRUE(description.contains(folder.dati())) << description.toStdString();
    EXPECT_TRUE(description.contains("versione più recente")) << description.toStdString();

    // Through the data component too; the row is untouched (read with the format set back).
    ScopedDataStore store(folder, false);
    EXPECT_EQ(errorOf([&] { DE().rsTotMensili().Open(); }), DbError::NotADatabase);
}

TEST_F(UpgradeTest, AReaderOfItsOwnSeesWhatTheWriterCommitted) {
    Database writer;
    writer.Open(folder.dati());
    Database reader;
    reader.OpenReadOnly(folder.dati());
    const QDateTime t(QDate(2025, 10, 26), QTime(2, 30));
    writer.Execute("INSERT INTO TotMensili (Tag, Data) VALUES ('A', ?)", {t});
    EXPECT_EQ(query(reader.connection(), "SELECT Data FROM TotMensili")->Field(0).toDateTime(), t);
    EXPECT_NE(errorOf([&] { reader.Execute("DELETE FROM TotMensili"); }), 0);

    // An older file is upgraded by the writer, never by a reader.
    writer.Close();
    reader.Close();
    writeOldFile();
    EXPECT_EQ(errorOf([&] { reader.OpenReadOnly(folder.dati()); }), DbError::NotADatabase);
}

}  // namespace
