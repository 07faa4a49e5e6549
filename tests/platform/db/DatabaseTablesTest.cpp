// The list of tables of a database is read once and stays right whoever changes the schema.

#include <gtest/gtest.h>

#include "Database.h"
#include "TemplateDatabases.h"

TEST(DatabaseTables, TableExistsFollowsTablesMadeHereAndElsewhere) {
    TemplateFolder folder;
    Database db;
    db.Open(folder.dati());
    Connection other;  // another connection to the same file (another program, or DE's Dati)
    other.setFile(folder.dati());
    other.Open();

    EXPECT_TRUE(db.TableExists("TotMensili"));
    EXPECT_TRUE(db.TableExists("totmensili"));
    EXPECT_FALSE(db.TableExists("Acqua"));
    db.CreateTable("Acqua", "Data DATETIME");
    EXPECT_TRUE(db.TableExists("ACQUA"));

    other.Execute("CREATE TABLE Gas (Data DATETIME)");
    EXPECT_TRUE(db.TableExists("Gas"));
    other.Execute("DROP TABLE Acqua");
    EXPECT_FALSE(db.TableExists("Acqua"));

    // A table made inside a transaction that is rolled back is not there.
    db.Execute("BEGIN");
    db.CreateTable("Vapore", "Data DATETIME");
    EXPECT_TRUE(db.TableExists("Vapore"));
    db.Execute("ROLLBACK");
    other.Execute("CREATE TABLE Aria (Data DATETIME)");
    EXPECT_FALSE(db.TableExists("Vapore"));
    EXPECT_TRUE(db.TableExists("Aria"));

    db.Close();
    db.Open(folder.dati());
    EXPECT_TRUE(db.TableExists("Gas"));
    EXPECT_FALSE(db.TableExists("Acqua"));
}
