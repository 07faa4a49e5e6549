/*
 * Tests KvFile's helpers for version text, shortening paths, filtering key codes, sorting QVariant
 * lists and finding files. It also tests EMail, which passes web and mail addresses to the
 * desktop's URL handlers. UrlRecorder takes over the handlers for http, https and mailto while it
 * lives, so the EMail calls are recorded and nothing is really opened.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "AppError.h"
#include "EMail.h"
#include "KvFile.h"

TEST(KvFile, FormatVersion) {
    struct Case {
        qint16 major, minor, revision;
        const char* expected;
    };
    for (const Case& c : {Case{1, 2, -1, "Versione 1.02"}, Case{3, 0, -1, "Versione 3.00"},
                          Case{1, 2, 5, "Versione 1.02   Rev. 5"}, Case{3, 12, 0, "Versione 3.12   Rev. 0"},
                          Case{10, 123, -1, "Versione 10.123"}, Case{2, -3, -1, "Versione 2.-03"},
                          Case{1, 0, -2, "Versione 1.00   Rev. -2"}}) {
        EXPECT_EQ(KvFile::FormatVersion(c.major, c.minor, c.revision), QString::fromLatin1(c.expected))
            << c.major << "." << c.minor << " rev " << c.revision;
    }
    EXPECT_EQ(KvFile::FormatVersion(1, 2), "Versione 1.02");
}

TEST(KvFile, ShortPath) {
    struct Case {
        const char* path;
        qint16 maxLen;
        const char* expected;
    };
    // Folders are replaced by "..." from the left, one at a time, until the path fits; the root
    // and the file name stay, and so does each separator as written. For the first path (37
    // characters) with limit 30: replacing Programmi gives 31 characters, and then replacing Dati
    // gives 30, which fits. With limit 20, all three folders become "..." and the result is 25
    // characters, because there is nothing left to shorten.
    const Case cases[] = {
        {"C:\\Programmi\\Dati\\Archivio\\report.txt", 37, "C:\\Programmi\\Dati\\Archivio\\report.txt"},
        {"C:\\Programmi\\Dati\\Archivio\\report.txt", 30, "C:\\...\\...\\Archivio\\report.txt"},
        {"C:\\Programmi\\Dati\\Archivio\\report.txt", 20, "C:\\...\\...\\...\\report.txt"},
        {"C:\\un_nome_di_file_molto_lungo.txt", 10, "C:\\un_nome_di_file_molto_lungo.txt"},
        {"C:/Programmi/Dati/Archivio/report.txt", 30, "C:/.../.../Archivio/report.txt"},
        {"/home/operatore/impianti/linea1/Dati.mdb", 30, "/.../.../.../linea1/Dati.mdb"},
        {"/home/operatore/impianti/linea1/Dati.mdb", 8, "/.../.../.../.../Dati.mdb"},
        {"/home/a.txt", 11, "/home/a.txt"},
        {"impianti/linea1/Dati.mdb", 19, ".../linea1/Dati.mdb"},
        {"C:\\Dati/Archivio\\x.txt", 12, "C:\\.../...\\x.txt"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KvFile::ShortPath(QString::fromLatin1(c.path), c.maxLen), QString::fromLatin1(c.expected))
            << c.path << " / " << c.maxLen;
    }
}

TEST(KvFile, SoloNumeriLetsDigitsPointEnterAndBackspaceThrough) {
    struct Case {
        qint16 key, expected;
    };
    // Only digits, '.', 8 and 13 come back unchanged. Every other code, including ',', '-', 0, -1
    // and 0xE0, becomes 0.
    for (const Case& c : {Case{'a', 0}, Case{'7', '7'}, Case{'0', '0'}, Case{'9', '9'}, Case{'.', '.'},
                          Case{8, 8}, Case{13, 13}, Case{',', 0}, Case{'-', 0}, Case{' ', 0}, Case{'/', 0},
                          Case{':', 0}, Case{0, 0}, Case{-1, 0}, Case{0xE0, 0}}) {
        EXPECT_EQ(KvFile::SoloNumeri(c.key), c.expected) << c.key;
    }
}

TEST(KvFile, ArraySortSortsListsAndLeavesOtherValuesAlone) {
    struct Case {
        const char* name;
        QVariant input;
        QVariant expected;
    };
    // Numbers of different types compare by value. Texts sort by code point, so "B" comes before
    // "a". A QStringList stays a QStringList, and values that are not lists are left alone.
    const Case cases[] = {
        {"numbers", QVariantList{3, 1, 2}, QVariantList{1, 2, 3}},
        {"mixed numbers", QVariantList{2.5, -1, 10, 0}, QVariantList{-1, 0, 2.5, 10}},
        {"duplicates", QVariantList{2, 1, 2, 1}, QVariantList{1, 1, 2, 2}},
        {"texts", QVariantList{"b", "B", "a"}, QVariantList{"B", "a", "b"}},
        {"string list", QStringList{"pera", "mela"}, QStringList{"mela", "pera"}},
        {"empty", QVariantList{}, QVariantList{}},
        {"one element", QVariantList{7}, QVariantList{7}},
        {"plain number", QVariant(5), QVariant(5)},
        {"text", QVariant(QStringLiteral("cba")), QVariant(QStringLiteral("cba"))},
    };
    for (const Case& c : cases) {
        QVariant v = c.input;
        KvFile::ArraySort(v);
        EXPECT_EQ(v, c.expected) << c.name;
    }

    // A list that mixes numbers and text raises AppError and keeps its original order.
    QVariant mixed = QVariantList{3, QStringLiteral("a"), 1};
    EXPECT_THROW(KvFile::ArraySort(mixed), AppError);
    EXPECT_EQ(mixed, (QVariantList{3, QStringLiteral("a"), 1})) << "a refused sort moves nothing";
}

// Only regular visible files count, and so does a link to one. A wildcard matches in the file name
// only, and never a folder or a dot file. Folders, a trailing slash, a wildcard in a folder part,
// missing files and an empty name all give false.
TEST(KvFile, FileExistsFindsOrdinaryVisibleFilesOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // touch creates an empty file by opening it for writing. Its ASSERT returns only from the
    // lambda.
    const auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    touch(QStringLiteral("Dati.mdb"));
    touch(QStringLiteral(".nascosto"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Cartella")));
    ASSERT_TRUE(QFile::link(dir.filePath("Dati.mdb"), dir.filePath("collegamento.mdb")));

    struct Case {
        QString name;
        bool expected;
    };
    const Case cases[] = {
        {dir.filePath("Dati.mdb"), true},
        {dir.filePath("collegamento.mdb"), true},
        {dir.filePath("*.mdb"), true},
        {dir.filePath("Dat?.mdb"), true},
        {dir.filePath("*.qvd"), false},
        {dir.filePath("Manca.mdb"), false},
        {dir.filePath("Cartella"), false},
        {dir.filePath("Cartel*"), false},
        {dir.filePath(".nascosto"), false},
        {dir.filePath(".nas*"), false},
        {dir.path() + "/Car*/x.txt", false},
        {dir.path() + "/", false},
        {dir.filePath("manca/Dati.mdb"), false},
        {QString(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(KvFile::FileExists(c.name), c.expected) << qPrintable(c.name);
}

namespace {
// Stands in for the desktop's handler of a URL scheme and records what it was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Each scheme is routed to the slot "open", which QDesktopServices invokes by name; this is
    // why the class needs Q_OBJECT and the moc include at the end of the file.
    explicit UrlRecorder(QStringList schemes) : schemes_(std::move(schemes)) {
        for (const QString& s : schemes_) QDesktopServices::setUrlHandler(s, this, "open");
    }
    // Unsetting the handlers keeps QDesktopServices from holding a pointer to a destroyed
    // recorder.
    ~UrlRecorder() override {
        for (const QString& s : schemes_) QDesktopServices::unsetUrlHandler(s);
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }

private:
    QStringList schemes_;
};
}  // namespace

// An address without a scheme is opened as http on the same host, and SendEmail opens a mailto:
// URL. An empty address opens nothing, so exactly three URLs are recorded, and they are there as
// soon as the calls return.
TEST(EMail, WebAddressesAndMailGoToTheDesktopHandlers) {
    UrlRecorder recorder({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")});
    EMail::GotoWeb(QStringLiteral("https://www.esempio.it/vantrel"));
    EMail::GotoWeb(QStringLiteral("www.esempio.it"));
    EMail::SendEmail(QStringLiteral("assistenza@esempio.it"));
    EMail::GotoWeb(QString());  // nothing to open
    ASSERT_EQ(recorder.opened.size(), 3);
    EXPECT_EQ(recorder.opened[0], QUrl("https://www.esempio.it/vantrel"));
    EXPECT_EQ(recorder.opened[1].host(), "www.esempio.it");
    EXPECT_EQ(recorder.opened[1].scheme(), "http");
    EXPECT_EQ(recorder.opened[2], QUrl("mailto:assistenza@esempio.it"));
}

#include "KvFileTest.moc"
