/*
 * Tests KvLog and frmLog. KvLog writes each entry with its date to an optional log file and to a
 * two-column list; frmLog is the tool window KvLog builds for the list when the caller supplies
 * none. InitDataTesto comes first and takes the file path, a boolean, the row limit (clamped and
 * written back), the order and an optional widget. AddDataTesto then appends each entry to the
 * file, with the text starting at column 22, and to the list, trimming rows at the limit. Mostra
 * and Nascondi show and hide only KvLog's own window.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QCloseEvent>
#include <QWindow>

#include "KvLog.h"
#include "ScriptedMessageService.h"
#include "TestSupport.h"
#include "frmLog.h"

namespace {
// An unopenable file reads as an empty QByteArray.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rows of a list as "date|text", with "D" for any date.
QStringList rowsOf(const QTreeWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        // Any non-empty date becomes "D", so the rows compare the same whatever the clock says;
        // continuation rows have an empty date.
        rows << (item->text(0).isEmpty() ? QString() : QStringLiteral("D")) + u'|' + item->text(1);
    }
    return rows;
}
}  // namespace

TEST(KvLog, InitDataTestoDefaultsToAHiddenWindowOfItsOwn) {
    KvLog log;
    EXPECT_TRUE(log.InitDataTesto());
    ASSERT_NE(log.window(), nullptr);
    EXPECT_FALSE(log.window()->isVisible());
    EXPECT_EQ(log.list(), log.window()->lvLog());
    // With no arguments, the window is created hidden, its tree is the log's list, and the row
    // limit is 1000.
    EXPECT_EQ(log.rowLimit(), 1000);
    EXPECT_EQ(log.window()->windowTitle(), "Finestra di Log");
    EXPECT_TRUE(log.window()->windowFlags() & Qt::Tool);

    log.AddDataTesto(QStringLiteral("primo"));
    log.AddDataTesto(QStringLiteral("secondo"));
    EXPECT_EQ(rowsOf(log.list()), (QStringList{"D|secondo", "D|primo"})) << "newest first by default";
    log.Mostra();
    EXPECT_TRUE(log.window()->isVisible());
    log.Nascondi();
    EXPECT_FALSE(log.window()->isVisible());
}

TEST(KvLog, RowLimitIsClampedAndWrittenBack) {
    struct Case {
        qint16 given, expected;
    };
    // 0 and negative limits become 1000, values above 10000 become 10000, and all others are kept.
    // n is passed by reference and receives the value that was used.
    for (const Case& c : {Case{0, 1000}, Case{-5, 1000}, Case{20000, 10000}, Case{10001, 10000}, Case{10000, 10000},
                          Case{1, 1}, Case{3, 3}}) {
        KvLog log;
        qint16 n = c.given;
        EXPECT_TRUE(log.InitDataTesto(QString(), true, n));
        EXPECT_EQ(n, c.expected) << c.given;
        EXPECT_EQ(log.rowLimit(), c.expected) << c.given;
    }
}

TEST(KvLog, FileLinesPutTheTextAtColumn22) {
    struct Case {
        const char* date;
        const char* text;
        QStringList expected;
    };
    const QString pad21(21, u' ');
    // The date and a colon are padded to 21 characters, so "1/2/26 3:04:05:" (15 characters) gets
    // 6 spaces. Continuation lines start with 21 spaces. A header of 22 characters stands on its
    // own line. Empty text gives one empty line, and only CRLF splits: a bare LF stays inside one
    // line.
    const Case cases[] = {
        {"14/12/2026 17:44:10", "abc\r\ndef", {"14/12/2026 17:44:10: abc", pad21 + "def"}},
        {"1/2/26 3:04:05", "x", {"1/2/26 3:04:05:      x"}},
        // date and colon end at column 21: the text follows at once
        {"12345678901234567890", "x", {"12345678901234567890:x"}},
        // date and colon reach column 22: the text starts at column 22 of the next line
        {"123456789012345678901", "x\r\ny", {"123456789012345678901:", pad21 + "x", pad21 + "y"}},
        {"14/12/2026 17:44:10", "", {""}},
        {"14/12/2026 17:44:10", "a\r\n\r\nb", {"14/12/2026 17:44:10: a", pad21, pad21 + "b"}},
        {"14/12/2026 17:44:10", "riga\nsenza CR", {"14/12/2026 17:44:10: riga\nsenza CR"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KvLogDetail::fileLines(QString::fromLatin1(c.date), QString::fromLatin1(c.text)), c.expected)
            << c.date << " / " << c.text;
    }
}

TEST(KvLog, EntriesAreAppendedToTheFileAndTheList) {
    // The clock stands at 10:20:07.999, and the expected date is generalDate of 10:20:07, so the
    // milliseconds do not change the text.
    VirtualClock clock(at("2026-03-01 10:20:07.999"));
    QTemporaryDir dir;
    const QString path = dir.filePath("registro.log");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The existing line must still be at the start of the file afterwards, so entries are
        // appended.
        f.write("riga di prima\r\n");
    }
    KvLog log;
    ASSERT_TRUE(log.InitDataTesto(path, true));
    EXPECT_EQ(log.window()->windowTitle(), "Finestra di Log - " + path);
    log.AddDataTesto(QStringLiteral("abc\r\ndef"));
    // An empty entry writes one empty CRLF line to the file but adds no row to the list.
    log.AddDataTesto(QString());
    log.AddDataTesto(QStringLiteral("ghi"));

    const QString date = KvLog::generalDate(at("2026-03-01 10:20:07"));
    EXPECT_FALSE(date.isEmpty());
    const QString head = (date + u':').leftJustified(21, u' ');
    const QString pad21(21, u' ');
    QString expected = "riga di prima\r\n" + head + "abc\r\n" + pad21 + "def\r\n" + "\r\n" + head + "ghi\r\n";
    // Both layouts are prepared because the test does not fix how long generalDate's text is; 21
    // characters or more puts the header on its own line.
    if (date.size() >= 21) {
        expected = "riga di prima\r\n" + date + ":\r\n" + pad21 + "abc\r\n" + pad21 + "def\r\n\r\n" + date +
                   ":\r\n" + pad21 + "ghi\r\n";
    }
    EXPECT_EQ(QString::fromLocal8Bit(readAll(path)), expected);
    // The empty entry left the list alone; the entry of two lines keeps its order under newest first.
    EXPECT_EQ(rowsOf(log.list()), (QStringList{"D|ghi", "D|abc", "|def"}));
    EXPECT_EQ(log.list()->topLevelItem(0)->text(0), date);
}

TEST(KvLog, ListOrderAndTrim) {
    struct Case {
        const char* name;
        qint16 limit;
        bool newestFirst;
        QStringList entries;
        QStringList expected;
    };
    // Each row of an entry after the first has no date, and under newest first a whole entry goes
    // on top with its lines in order. When the count reaches the limit, rows are cut to limit - 1,
    // from the oldest end. For example, with limit 4, newest first, the rows a, b, c, d, 1 become
    // a, b, c.
    const Case cases[] = {
        {"newest first", 1000, true, {"a", "b\r\nc\r\nd", "e"}, {"D|e", "D|b", "|c", "|d", "D|a"}},
        {"oldest first", 1000, false, {"a", "b\r\nc\r\nd", "e"}, {"D|a", "D|b", "|c", "|d", "D|e"}},
        {"limit 3, newest first", 3, true, {"1", "2", "3", "4"}, {"D|4", "D|3"}},
        {"limit 3, oldest first", 3, false, {"1", "2", "3", "4"}, {"D|3", "D|4"}},
        {"limit 3 reached by the third", 3, true, {"1", "2", "3"}, {"D|3", "D|2"}},
        {"below the limit", 4, true, {"1", "2", "3"}, {"D|3", "D|2", "D|1"}},
        {"a long entry is cut from the oldest end", 4, true, {"1", "a\r\nb\r\nc\r\nd"}, {"D|a", "|b", "|c"}},
        {"a long entry, oldest first", 4, false, {"1", "a\r\nb\r\nc\r\nd"}, {"|b", "|c", "|d"}},
        {"limit 1 keeps nothing", 1, true, {"1", "2"}, {}},
    };
    for (const Case& c : cases) {
        KvLog log;
        qint16 limit = c.limit;
        ASSERT_TRUE(log.InitDataTesto(QString(), true, limit, c.newestFirst));
        for (const QString& e : c.entries) log.AddDataTesto(e);
        EXPECT_EQ(rowsOf(log.list()), c.expected) << c.name;
    }

    // The default limit keeps 999 rows after a trim.
    KvLog log;
    ASSERT_TRUE(log.InitDataTesto());
    for (int i = 0; i < 1000; ++i) log.AddDataTesto(QString::number(i));
    EXPECT_EQ(log.list()->topLevelItemCount(), 999);
    EXPECT_EQ(log.list()->topLevelItem(0)->text(1), "999");
}

TEST(KvLog, CallersListGetsTheEntriesAndMostraDoesNothing) {
    QTreeWidget external;
    external.setColumnCount(2);
    KvLog log;
    qint16 limit = 1000;
    // With a caller's tree, no window is made, entries go to that tree, and Mostra and Nascondi
    // leave it hidden.
    ASSERT_TRUE(log.InitDataTesto(QString(), false, limit, false, &external));
    EXPECT_EQ(log.window(), nullptr);
    log.AddDataTesto(QStringLiteral("uno\r\ndue"));
    EXPECT_EQ(rowsOf(&external), (QStringList{"D|uno", "|due"}));
    log.Mostra();
    log.Nascondi();
    EXPECT_FALSE(external.isVisible());

    // Anything that is not a list: no list output.
    QWidget notAList;
    KvLog other;
    // A widget that is not a QTreeWidget gives no list, yet AddDataTesto still runs.
    ASSERT_TRUE(other.InitDataTesto(QString(), false, limit, true, &notAList));
    other.AddDataTesto(QStringLiteral("x"));
    EXPECT_EQ(other.list(), nullptr);
}

TEST(KvLog, AFileThatCannotBeOpenedIsReportedAndNothingIsLost) {
    ScopedScriptedMessages messages;
    QTemporaryDir dir;
    const QString path = dir.filePath("manca/registro.log");
    KvLog log;
    ASSERT_TRUE(log.InitDataTesto(path, true));
    log.AddDataTesto(QStringLiteral("prima"));
    // The folder is missing, so the file cannot be opened: one box shows error 75 with the path
    // and only an OK button, and the list still gets the entry.
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_TRUE(messages->shown()[0].text.startsWith(
        "Errore nella Procedura AddDataTesto\r\n\r\nErrore Numero: 75\r\nDescrizione: "))
        << qPrintable(messages->shown()[0].text);
    EXPECT_TRUE(messages->shown()[0].text.contains(path));
    EXPECT_EQ(MsgBox::buttonsOf(messages->shown()[0].style), MsgBox::OKOnly);
    EXPECT_EQ(rowsOf(log.list()), (QStringList{"D|prima"})) << "the list still gets the entry";

    // The file output stays on: once the folder is there, the next entry is written.
    ASSERT_TRUE(QDir(dir.path()).mkdir("manca"));
    // The failure did not turn the file off: once the folder exists, the next entry is appended
    // and no new box appears.
    log.AddDataTesto(QStringLiteral("dopo"));
    EXPECT_EQ(messages->shown().size(), 1);
    EXPECT_TRUE(QString::fromLocal8Bit(readAll(path)).endsWith("dopo\r\n"));

    // A path that is a folder: reported, and the folder is untouched.
    KvLog onFolder;
    // A folder as the log path: the write is reported as a second box, the folder stays a folder,
    // and the file made earlier is untouched.
    ASSERT_TRUE(onFolder.InitDataTesto(dir.path(), false));
    onFolder.AddDataTesto(QStringLiteral("x"));
    EXPECT_EQ(messages->shown().size(), 2);
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
    EXPECT_TRUE(QFileInfo::exists(path));
}

// Checks the window's layout and controls. Esci and the close box only hide it, keeping its rows;
// with one row, Elimina leaves the list empty. Closing it from code destroys it, after which
// log.window() is null and further calls do nothing.
TEST(frmLog, ToolBarAndCloseBox) {
    KvLog log;
    ASSERT_TRUE(log.InitDataTesto());
    frmLog* w = log.window();
    QTreeWidget* list = w->findChild<QTreeWidget*>("lvLog");
    ASSERT_EQ(list, log.list());
    EXPECT_EQ(list->headerItem()->text(0), "Data");
    EXPECT_EQ(list->headerItem()->text(1), "Log");
    EXPECT_TRUE(list->header()->font().bold());
    EXPECT_FALSE(list->header()->sectionsClickable()) << "flat headers";

    auto* esci = w->findChild<QAction*>("Esci");
    auto* elimina = w->findChild<QAction*>("Elimina");
    ASSERT_TRUE(esci && elimina);
    EXPECT_EQ(esci->toolTip(), "Chiude l'applicazione");
    EXPECT_EQ(elimina->toolTip(), "Elimina l'oggetto selezionato");

    log.AddDataTesto(QStringLiteral("uno"));
    log.Mostra();
    ASSERT_TRUE(w->isVisible());
    esci->trigger();
    EXPECT_FALSE(w->isVisible());

    // The close box hides the window and keeps its rows; Mostra brings it back.
    log.Mostra();
    // A close event on the window itself is what the window system sends for the close box.
    ASSERT_NE(w->windowHandle(), nullptr);
    QCloseEvent closeBox;
    // The event goes to the QWindow, not to the widget, since that is where the window system
    // delivers the close box.
    QCoreApplication::sendEvent(w->windowHandle(), &closeBox);
    QApplication::processEvents();
    ASSERT_EQ(log.window(), w) << "the close box does not destroy the window";
    EXPECT_FALSE(w->isVisible());
    log.Mostra();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(rowsOf(list), (QStringList{"D|uno"}));

    elimina->trigger();
    EXPECT_EQ(list->topLevelItemCount(), 0);

    // The list follows the window, below the tool bar and above the status bar.
    w->resize(500, 400);
    const QRect g = list->geometry();
    EXPECT_EQ(g.width(), 500 - 4);
    EXPECT_GT(g.top(), 0);
    EXPECT_LT(g.bottom(), 400 - 10);

    // A close by code destroys it.
    w->close();
    // Running the deferred deletes now lets the destruction from close() be seen at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(log.window(), nullptr);
    // With the window gone, the entry has no list to reach; neither this call nor Mostra may fail.
    log.AddDataTesto(QStringLiteral("nessuna finestra"));  // nowhere to go, no failure
    log.Mostra();
}
