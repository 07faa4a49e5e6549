// The connection keeps the prepared form of the statements it runs again and again, however many
// there are: a plant's every tag has an INSERT of its own, and all of them run at every period.

#include <gtest/gtest.h>

#include "Connection.h"
#include "TemplateDatabases.h"

TEST(StatementCache, StatementsRunInTurnArePreparedOnceTheCacheHasSettled) {
    TemplateFolder folder;
    Connection c;
    c.setFile(folder.dati());
    c.Open();
    c.Execute(QStringLiteral("CREATE TABLE Misure (Valore INTEGER)"));
    c.Execute(QStringLiteral("BEGIN"));

    // More texts than the cache holds at first, each run once a round, always in the same order.
    const int texts = 5000;
    auto round = [&] {
        for (int i = 0; i < texts; ++i)
            c.Execute(QStringLiteral("INSERT INTO Misure (Valore) VALUES (? + %1)").arg(i), {1});
    };
    round();
    EXPECT_GE(c.preparedStatements(), quint64(texts));
    round();
    const quint64 settled = c.preparedStatements();
    for (int r = 0; r < 3; ++r) round();
    EXPECT_EQ(c.preparedStatements(), settled);
    c.Execute(QStringLiteral("COMMIT"));
}
