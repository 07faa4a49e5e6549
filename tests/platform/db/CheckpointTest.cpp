// A long write-ahead log is copied into the database on a thread of its own: nothing committed is
// lost, and closing waits for a copy under way.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include "Connection.h"
#include "TemplateDatabases.h"

TEST(Checkpoint, ALongLogReachesTheDatabaseWithoutTheWritersHelpAndNothingIsLost) {
    TemplateFolder folder;
    const QString file = folder.dati();
    const qint64 sizeBefore = QFileInfo(file).size();
    Connection c;
    c.setFile(file);
    c.setWriteAheadLog(true);
    c.Open();
    c.Execute(QStringLiteral("CREATE TABLE Pagine (n INTEGER, dati BLOB)"));

    // Twelve commits of about 300 pages each: past the log's limit from the fourth on.
    const QByteArray page(4000, 'x');
    const int perCommit = 300, commits = 12;
    for (int k = 0; k < commits; ++k) {
        c.Execute(QStringLiteral("BEGIN"));
        for (int i = 0; i < perCommit; ++i)
            c.Execute(QStringLiteral("INSERT INTO Pagine (n, dati) VALUES (?, ?)"), {k * perCommit + i, page});
        c.Execute(QStringLiteral("COMMIT"));
    }
    // The writer never copies the log itself; the database file grows as the other thread does.
    const qint64 written = qint64(perCommit) * commits * page.size();
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo(file).size() < sizeBefore + written / 2 && waited.elapsed() < 10000) QThread::msleep(10);
    EXPECT_GE(QFileInfo(file).size(), sizeBefore + written / 2);

    c.Close();
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("-wal")));
    Connection again;
    again.setFile(file);
    again.Open();
    EXPECT_EQ(again.Execute(QStringLiteral("UPDATE Pagine SET n = n")), perCommit * commits);
}
