// Files that are not what they should be, locks held by another program, missing tables and
// columns, names that must not reach SQL: a clear AppError every time, nothing half-written.

#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "AppError.h"
#include "DbError.h"
#include "SqlNames.h"
#include "TemplateDatabases.h"
#include "TestSupport.h"

namespace {

// On failure, ASSERT_TRUE here ends only this helper, not the calling test. Truncate makes the new
// bytes replace an existing file completely.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// One bad-file case: content is written only when create is true, and number is the DbError the
// open must fail with.
struct BadFile {
    const char* name;
    QByteArray content;
    bool create;
    qint64 number;
};

class BadFileTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFileTest, OpeningFailsWithAClearError) {
    const BadFile& c = GetParam();
    TemplateFolder folder;
    // Both database files are replaced the same way, so each connection meets the bad file.
    for (const QString& file : {folder.configurazione(), folder.dati()}) {
        QFile::remove(file);
        if (c.create) writeFile(file, c.content);
    }
    ScopedDataStore store(folder, false);

    QString description;
    Database db;
    // errorOf runs the call and gives the number it failed with, or 0 when it did not fail. It
    // also fills description, which must name the offending file.
    EXPECT_EQ(errorOf([&] { db.Open(folder.dati()); }, &description), c.number);
    EXPECT_TRUE(description.contains(folder.dati())) << description.toStdString();
    EXPECT_FALSE(db.isOpen());

    // The commands of DE fail the same way, for either connection.
    EXPECT_EQ(errorOf([&] { DE().rsTag().Open(); }), c.number);
    EXPECT_FALSE(DE().rsTag().isOpen());
    EXPECT_EQ(errorOf([&] { DE().qryTotMensili("A", QDateTime::currentDateTime()); }), c.number);

    // The file is left as it was.
    if (c.create) {
        QFile f(folder.dati());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.content);
    } else {
        EXPECT_FALSE(QFile::exists(folder.dati()));
    }
}

// A 4096-byte block that opens with the Jet signature text. The length 19 is passed explicitly
// because the literal begins with zero bytes, which would otherwise end the string at once.
QByteArray jetHeader() {
    QByteArray bytes(4096, '\0');
    bytes.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    return bytes;
}

// Only a missing file gives Failed. An empty file, a garbage file and a Jet file all give
// NotADatabase.
INSTANTIATE_TEST_SUITE_P(Files, BadFileTest,
                         ::testing::Values(BadFile{"Missing", {}, false, DbError::Failed},
                                           BadFile{"Empty", {}, true, DbError::NotADatabase},
                                           BadFile{"Garbage", QByteArray(8192, 'x'), true,
                                                   DbError::NotADatabase},
                                           BadFile{"Jet", jetHeader(), true, DbError::NotADatabase}),
                         [](const auto& info) { return std::string(info.param.name); });

class DatabaseErrorTest : public ::testing::Test {
protected:
    TemplateFolder folder;
    ScopedDataStore store{folder};
};

// All 31 commands are run with every parameter set to 1.
TEST_F(DatabaseErrorTest, EveryCommandOpensOnTheTemplates) {
    DataEnvironment& de = DE();
    EXPECT_EQ(de.commandNames().size(), 31);
    for (const QString& name : de.commandNames()) {
        if (name == "PeriodoTot") continue;  // made by the recorder on its first start
        Command& command = de.command(name);
        QVariantList params;
        for (int i = 0; i < command.ParameterCount(); ++i) params << QVariant(1);
        EXPECT_EQ(errorOf([&] { command.Execute(params); }), 0) << name.toStdString();
        // Only commands that return rows leave an open recordset, and it is named "rs" followed by
        // the command's name.
        if (!command.ReturnsRows()) continue;
        EXPECT_TRUE(command.recordset().isOpen()) << name.toStdString();
        EXPECT_EQ(command.recordset().Name(), "rs" + name);
    }
    // A command run with fewer parameters than it needs gives InvalidArgument. A name that is not
    // a command fails already at lookup.
    EXPECT_EQ(errorOf([&] { de.command("NomeTagPagina").Execute({}); }), DbError::InvalidArgument);
    EXPECT_EQ(errorOf([&] { de.command("Inesistente"); }), DbError::ItemNotFound);
}

TEST_F(DatabaseErrorTest, MissingTablesAndColumnsHaveTheirNumbers) {
    DataEnvironment& de = DE();
    // PeriodoTot is not in a new Dati.mdb.
    EXPECT_EQ(errorOf([&] { de.rsPeriodoTot().Open(); }), DbError::MissingTable);
    // The same missing table fails differently by route: the command gives MissingTable, while
    // OpenTable gives ObjectNotFound.
    EXPECT_EQ(errorOf([&] { dbDati().OpenTable("PeriodoTot"); }), DbError::ObjectNotFound);

    de.rsSommaTotalizz().Open();
    // The view and the table are dropped while rsSommaTotalizz is open on the table.
    de.Configurazione().Execute("DROP VIEW TagsTesto; DROP TABLE Totalizzazioni;");
    // A requery on a vanished table fails and also closes the recordset, so a later Open fails the
    // same way.
    EXPECT_EQ(errorOf([&] { de.rsSommaTotalizz().Requery(); }), DbError::MissingTable);
    EXPECT_FALSE(de.rsSommaTotalizz().isOpen());
    EXPECT_EQ(errorOf([&] { de.rsSommaTotalizz().Open(); }), DbError::MissingTable);
    EXPECT_EQ(errorOf([&] { de.rsTagsTesto().Open(); }), DbError::MissingTable);

    de.Configurazione().Execute("ALTER TABLE ParTagVirtuali DROP COLUMN Numero");
    QString description;
    // A missing column has no number of its own. It gives Failed, with the column's name in the
    // text.
    EXPECT_EQ(errorOf([&] { de.TagVir(1); }, &description), DbError::Failed);
    EXPECT_TRUE(description.contains("Numero")) << description.toStdString();
}

TEST_F(DatabaseErrorTest, TableNamesOtherThanPlainNamesNeverReachSql) {
    // The bad names are empty, or contain a space, semicolon, quote, hyphen or a non-ASCII letter.
    // Each must be refused with InvalidName before any SQL is built.
    const char* bad[] = {"", "A B", "A;DROP TABLE TotMensili", "A\"B", "Tab-1", "Città", "x'--"};
    for (const char* name : bad) {
        EXPECT_FALSE(isSafeTableName(name)) << name;
        EXPECT_EQ(errorOf([&] { dbDati().OpenTable(name); }), DbError::InvalidName) << name;
    }
    for (const char* name : {"Tag_1", "FT101", "_x", "A"}) EXPECT_TRUE(isSafeTableName(name)) << name;
    // Accepted names are wrapped in double quotes.
    EXPECT_EQ(quotedTableName("FT101"), QStringLiteral("\"FT101\""));
    EXPECT_TRUE(dbDati().TableExists("TotMensili"));
}

TEST_F(DatabaseErrorTest, ALockHeldByAnotherProgramFailsTheWriteAndLosesNothing) {
    // Another program reading Configurazione.mdb does not disturb reads or writes.
    Connection other;
    other.setFile(folder.configurazione());
    other.Open();
    // A read transaction only; the Update that follows it still goes through.
    other.Execute("BEGIN; SELECT count(*) FROM Categorie;");
    DataEnvironment& de = DE();
    // A 20 ms busy timeout keeps the waits in the locked cases short.
    de.Configurazione().setBusyTimeout(20);
    Recordset& rs = de.rsCategorie();
    rs.Open();
    rs.AddNew();
    rs.setField("Categoria", "Letta");
    rs.Update();
    other.Execute("COMMIT");

    // Another program in the middle of a write: the row waits, is refused after the timeout, and
    // stays pending for the caller to retry or cancel.
    other.Execute("BEGIN IMMEDIATE");
    rs.Requery();
    EXPECT_EQ(rs.RecordCount(), 2);
    rs.AddNew();
    rs.setField("Categoria", "Bloccata");
    EXPECT_EQ(errorOf([&] { rs.Update(); }), DbError::Locked);
    EXPECT_EQ(rs.EditMode(), EditMode::Add);
    other.Execute("ROLLBACK");
    rs.Update();
    rs.Requery();
    EXPECT_EQ(rs.RecordCount(), 3);

    // A program that held the file exclusively before this one connected shuts it out.
    other.Close();
    // DE is closed first, so its next Open has to connect again. It then meets the exclusive lock
    // and is refused with Locked.
    de.Close();
    other.Open();
    other.Execute("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM Password;");
    EXPECT_EQ(errorOf([&] { de.rsCategorie().Open(); }), DbError::Locked);
    other.Execute("ROLLBACK");
    other.Close();

    // Dati.mdb: a writer elsewhere blocks the appends for a while; nothing is half-written.
    Connection writer;
    writer.setFile(folder.dati());
    writer.Open();
    dbDati().connection().setBusyTimeout(20);
    writer.Execute("BEGIN IMMEDIATE");
    auto table = dbDati().OpenTable("TotMensili");
    table->AddNew();
    table->setField("Tag", "B");
    EXPECT_EQ(errorOf([&] { table->Update(); }), DbError::Locked);
    writer.Execute("ROLLBACK");
    // The refused append left nothing behind. Retrying the same pending row adds exactly one row.
    EXPECT_EQ(dbDati().OpenSnapshot("TotMensili")->RecordCount(), 0);
    table->Update();
    EXPECT_EQ(dbDati().OpenSnapshot("TotMensili")->RecordCount(), 1);
}

TEST_F(DatabaseErrorTest, AReadOnlyFileRefusesWritesButReads) {
    DataStore& s = dataStore();
    // The connections are closed before the file becomes owner-read-only.
    s.DE->Close();
    QFile::setPermissions(folder.configurazione(), QFile::ReadOwner);
    // The folder and its files (the database and whatever it keeps beside it) go to the ordinary user.
    const QString dir = folder.path(QString());
    QStringList files{dir};
    for (const QString& name : QDir(dir).entryList(QDir::Files)) files << folder.path(name);
    OrdinaryUser user(files);
    // When the ordinary user cannot be arranged, the test is skipped with the reason given.
    if (!user.unavailable().isEmpty()) GTEST_SKIP() << user.unavailable().toStdString();
    Recordset& rs = DE().rsCategorie();
    rs.Open();
    rs.AddNew();
    rs.setField("Categoria", "Nuova");
    // Any nonzero error is accepted here. CancelUpdate drops the pending row, so the template's
    // single category remains.
    EXPECT_NE(errorOf([&] { rs.Update(); }), 0);
    rs.CancelUpdate();
    rs.Requery();
    EXPECT_EQ(rs.RecordCount(), 1);
}

TEST_F(DatabaseErrorTest, ADatabaseThatRefusesWritesReportsItAndKeepsItsRows) {
    // The same refusal as a read-only file, for any user: the connection is made read-only.
    DataEnvironment& de = DE();
    // query_only is set on both connections, so every write on either one is refused.
    de.Configurazione().Execute("PRAGMA query_only = 1");
    dbDati().Execute("PRAGMA query_only = 1");
    Recordset& rs = de.rsCategorie();
    rs.Open();
    rs.AddNew();
    rs.setField("Categoria", "Nuova");
    QString description;
    EXPECT_EQ(errorOf([&] { rs.Update(); }, &description), DbError::ReadOnly);
    EXPECT_TRUE(description.contains("readonly")) << description.toStdString();
    rs.CancelUpdate();
    // Delete is refused in the same way as Update.
    EXPECT_EQ(errorOf([&] { rs.Delete(); }), DbError::ReadOnly);
    rs.Requery();
    EXPECT_EQ(rs.RecordCount(), 1);
    EXPECT_EQ(errorOf([&] { dbDati().Execute("CREATE TABLE X (Data DATETIME)"); }), DbError::ReadOnly);
    // The refused CREATE TABLE leaves the list of tables unchanged.
    EXPECT_EQ(dbDati().TableNames(), QStringList{"TotMensili"});
}

// The common failures a user meets get an Italian text; the database's own text and code follow
// on a second line. A long table name is cut in the text, so the box stays readable.
TEST_F(DatabaseErrorTest, CommonFailuresSpeakItalianWithTheDatabasesTextBelow) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        qint64 number;
        const char* italian;
        const char* technical;  // empty: a refusal of our own, with nothing below
    };
    Connection other;
    other.setFile(folder.configurazione());
    // A garbage file beside Configurazione, so the real database stays untouched.
    const QString garbage = folder.configurazione() + ".guasto";
    writeFile(garbage, QByteArray(8192, 'x'));
    const Case cases[] = {
        {"NotADatabase",
         [&] {
             Connection c;
             c.setFile(garbage);
             c.Open();
         },
         DbError::NotADatabase, "non è un database di questo programma oppure è danneggiato",
         "file is not a database"},
        {"Locked",
         [&] {
             other.Execute("BEGIN IMMEDIATE");
             // With a timeout of 0, the insert fails at once instead of waiting.
             DE().Configurazione().setBusyTimeout(0);
             try {
                 DE().Configurazione().Execute("INSERT INTO Categorie (Categoria) VALUES ('Bloccata')");
             } catch (...) {
                 other.Execute("ROLLBACK");
                 throw;
             }
         },
         DbError::Locked, "Il database è bloccato da un altro programma.", "database is locked"},
        {"ReadOnly",
         [&] {
             DE().Configurazione().Execute("PRAGMA query_only = 1");
             try {
                 DE().Configurazione().Execute("INSERT INTO Categorie (Categoria) VALUES ('Letta')");
             } catch (...) {
                 // Writes are turned back on, or the later cases on this connection would all fail
                 // as read-only.
                 DE().Configurazione().Execute("PRAGMA query_only = 0");
                 throw;
             }
         },
         DbError::ReadOnly, "Il database è di sola lettura", "attempt to write a readonly database"},
        {"DiskFull",
         [&] {
             // Capping the file at one page leaves no room for the 100000-byte blob, so the insert
             // gives DiskFull.
             dbDati().Execute("PRAGMA max_page_count = 1");
             dbDati().Execute("INSERT INTO TotMensili (Tag) VALUES (zeroblob(100000))");
         },
         DbError::DiskFull, "Il disco è pieno", "database or disk is full"},
        {"ReservedName", [&] { dbDati().Execute("CREATE TABLE sqlite_prova (x)"); }, DbError::InvalidName,
         "Il nome 'sqlite_prova' è riservato al database", "object name reserved for internal use"},
        {"LongName", [&] { quotedTableName(QString(300, QLatin1Char('a'))); }, DbError::InvalidName,
         "non è un nome di tabella valido: al massimo 64 caratteri", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString description;
        EXPECT_EQ(errorOf(c.fail, &description), c.number);
        // The first line holds the Italian text. When there is a second line, it starts "Dettaglio
        // tecnico: " and holds the database's text.
        const QStringList lines = description.split('\n');
        EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.italian))) << description.toStdString();
        EXPECT_LT(lines[0].size(), 200) << description.toStdString();
        if (*c.technical) {
            ASSERT_EQ(lines.size(), 2) << description.toStdString();
            EXPECT_TRUE(lines[1].startsWith("Dettaglio tecnico: ")) << description.toStdString();
            EXPECT_TRUE(lines[1].contains(QString::fromUtf8(c.technical))) << description.toStdString();
        } else {
            EXPECT_EQ(lines.size(), 1) << description.toStdString();
        }
    }
}

TEST_F(DatabaseErrorTest, ClosedConnectionsLeaveRowsReadableAndRefuseWrites) {
    DataEnvironment& de = DE();
    Recordset& rs = de.rsCategorie();
    rs.Open();
    auto table = dbDati().OpenTable("TotMensili");
    // The data store's Dati database is released while this table still holds it. The table's
    // Update then fails with ObjectClosed.
    dataStore().dbDati.reset();  // the configuration closed while a table was held
    table->AddNew();
    table->setField("Tag", "A");
    EXPECT_EQ(errorOf([&] { table->Update(); }), DbError::ObjectClosed);
    // Closing DE also closes the recordset opened on Configurazione.
    de.Close();
    EXPECT_FALSE(rs.isOpen());
}

}  // namespace
