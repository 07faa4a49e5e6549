/*
 * Tests Ini, which reads and writes keys of the section set by setSezione in the file set by
 * setFile, and IniBatch, which holds the writes to one file in memory until commit. The helpers
 * write raw bytes, so each test controls line endings, encodings and junk exactly; iniOn sets the
 * file first, then the section. Reads are checked for names matched without regard to case,
 * defaults, a cut at 254 characters and tolerance of malformed or binary content. Writes are
 * checked for replacement in place, foreign lines left untouched, the file's encoding kept and a
 * zero return on failure.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "Ini.h"
#include "TestSupport.h"

namespace {

// A file that cannot be opened reads as an empty QByteArray, so content comparisons fail instead
// of crashing.
QByteArray readFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// ASSERT_TRUE inside a void helper returns only from the helper; the calling test goes on with
// whatever the file holds.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

Ini iniOn(const QString& file, const QString& section) {
    Ini ini;
    ini.setFile(file);
    ini.setSezione(section);
    return ini;
}

}  // namespace

TEST(Ini, ReadsKeysWithoutRegardToCaseAndGivesDefaults) {
    QTemporaryDir dir;
    const QString file = dir.filePath("a.ini");
    // The section is asked for as "opzioni" and the key as "periodotot". The value " 60 " reads
    // back as "60", so the spaces around a value are trimmed, and PeriodoTot in [Altro] is not
    // reached.
    writeFile(file, "[Opzioni]\r\nPeriodoTot = 60 \r\nVuoto=\r\nQuoted=\"a b\"\r\n[Altro]\r\nPeriodoTot=5\r\n");
    Ini ini = iniOn(file, "opzioni");
    EXPECT_EQ(ini.LeggiChiave("periodotot", "30"), "60");
    // A key present with an empty value wins over the default: "" comes back, not "x".
    EXPECT_EQ(ini.LeggiChiave("Vuoto", "x"), "");
    EXPECT_EQ(ini.LeggiChiave("Quoted"), "\"a b\"");  // what the user typed
    EXPECT_EQ(ini.LeggiChiave("Manca", "30"), "30");
    EXPECT_EQ(ini.LeggiChiave("Manca"), "");
    // A section absent from the file, and then a file that does not exist, both give the default.
    ini.setSezione("Nessuna");
    EXPECT_EQ(ini.LeggiChiave("PeriodoTot", "d"), "d");
    ini.setFile(dir.filePath("missing.ini"));
    EXPECT_EQ(ini.LeggiChiave("PeriodoTot", "d"), "d");
}

// A 300-character value is written to the file in full, but a read returns only its first 254
// characters.
TEST(Ini, LongValuesComeBackCutAt254) {
    QTemporaryDir dir;
    Ini ini = iniOn(dir.filePath("long.ini"), "S");
    const QString value(300, QChar('x'));
    EXPECT_NE(ini.ScriviChiave("K", value), 0);
    EXPECT_EQ(ini.LeggiChiave("K"), value.left(254));
    EXPECT_TRUE(readFile(ini.File()).contains(value.toLatin1()));
}

TEST(Ini, WritesCreateFileAndSectionAndReplaceInPlace) {
    QTemporaryDir dir;
    const QString file = dir.filePath("new.ini");
    Ini ini = iniOn(file, "Configurazione");
    EXPECT_NE(ini.ScriviChiave("File", "/a/b.qvd"), 0);
    // A file that does not exist is created with the section header and the key, each ending in
    // CRLF.
    EXPECT_EQ(readFile(file), "[Configurazione]\r\nFile=/a/b.qvd\r\n");

    // Comments, odd lines and LF endings elsewhere in the file survive unchanged.
    writeFile(file, "; comment\n[A]\nx=1\njunk line\n\n[B]\ny=2\n");
    // Section "a" matches "[A]". The existing line x=1 is replaced in place with the caller's
    // spelling "X" and keeps its LF ending.
    Ini a = iniOn(file, "a");
    EXPECT_NE(a.ScriviChiave("X", "10"), 0);
    EXPECT_EQ(readFile(file), "; comment\n[A]\nX=10\njunk line\n\n[B]\ny=2\n");
    // A new key goes right after the last non-blank line of its section ("junk line"), before the
    // blank line, and gets CRLF even in an LF file.
    EXPECT_NE(a.ScriviChiave("z", "3"), 0);
    EXPECT_EQ(readFile(file), "; comment\n[A]\nX=10\njunk line\nz=3\r\n\n[B]\ny=2\n");
    // A section not in the file is appended at its end, with the header and the key line each
    // ending in CRLF.
    Ini c = iniOn(file, "C");
    EXPECT_NE(c.ScriviChiave("k", "v"), 0);
    EXPECT_EQ(readFile(file), "; comment\n[A]\nX=10\njunk line\nz=3\r\n\n[B]\ny=2\n[C]\r\nk=v\r\n");
    EXPECT_EQ(c.LeggiChiave("K"), "v");
}

// Three writes that must return 0: a path inside folders that do not exist, a folder, and a
// read-only file.
TEST(Ini, FailedWritesReturnZero) {
    QTemporaryDir dir;
    Ini ini = iniOn(dir.filePath("no/such/folder/x.ini"), "S");
    EXPECT_EQ(ini.ScriviChiave("K", "V"), 0);
    ini.setFile(dir.path());  // a folder
    EXPECT_EQ(ini.ScriviChiave("K", "V"), 0);
    const QString ro = dir.filePath("ro.ini");
    writeFile(ro, "[S]\r\nK=1\r\n");
    QFile::setPermissions(ro, QFile::ReadOwner);
    ini.setFile(ro);
    // The read-only case is skipped when OrdinaryUser reports a reason through unavailable(), or
    // when the file can still be written despite its mode.
    OrdinaryUser user({dir.path(), ro});
    if (!user.unavailable().isEmpty()) GTEST_SKIP() << user.unavailable().toStdString();
    if (QFileInfo(ro).isWritable()) GTEST_SKIP() << "running with rights that ignore file modes";
    // After the refused write, the old value still reads back and the file's bytes are unchanged.
    EXPECT_EQ(ini.ScriviChiave("K", "2"), 0);
    EXPECT_EQ(ini.LeggiChiave("K"), "1");
    EXPECT_EQ(readFile(ro), "[S]\r\nK=1\r\n");
}

// One malformed input: name becomes the suffix of the parameterized test's name, and expected is
// what a read with default "def" returns.
struct OddFile {
    const char* name;
    QByteArray content;
    const char* section;
    const char* key;
    std::string expected;
};

class IniOddFiles : public testing::TestWithParam<OddFile> {};

// Each odd file must read as expected and must then accept a write that reads back, so no content
// leaves the key unwritable.
TEST_P(IniOddFiles, ReadsWithoutFailing) {
    const OddFile& c = GetParam();
    QTemporaryDir dir;
    const QString file = dir.filePath("odd.ini");
    writeFile(file, c.content);
    Ini ini = iniOn(file, c.section);
    EXPECT_EQ(ini.LeggiChiave(c.key, "def"), QString::fromStdString(c.expected));
    // A write keeps working and is read back.
    EXPECT_NE(ini.ScriviChiave(c.key, "nuovo"), 0);
    EXPECT_EQ(ini.LeggiChiave(c.key, "def"), "nuovo");
}

// Lines without '=' are not keys. Of duplicate sections and keys, the first wins, matched without
// regard to case ("[s]", "k"). "[S" without a closing bracket is no section. The BinaryAndNul
// content is given an explicit length of 18 so its NUL bytes stay in. A megabyte value reads back
// cut to 254 characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniOddFiles,
    testing::Values(
        OddFile{"NoFinalNewline", "[S]\r\nK=v", "S", "K", "v"},
        OddFile{"LfOnly", "[S]\nK=v\n", "S", "K", "v"},
        OddFile{"BinaryAndNul", QByteArray("\x01\x02\0\xff\r\n[S]\r\nK=v\r\n\0\0", 18), "S", "K", "v"},
        OddFile{"NoEqualsSign", "[S]\r\nK\r\nK2 v\r\n", "S", "K", "def"},
        OddFile{"DuplicateSectionsFirstWins", "[S]\r\nK=1\r\n[T]\r\n[s]\r\nK=2\r\n", "S", "K", "1"},
        OddFile{"DuplicateKeysFirstWins", "[S]\r\nK=1\r\nk=2\r\n", "S", "K", "1"},
        OddFile{"UnclosedSection", "[S\r\nK=1\r\n", "S", "K", "def"},
        OddFile{"Empty", "", "S", "K", "def"},
        OddFile{"MegabyteLine", QByteArray("[S]\r\nK=") + QByteArray(1 << 20, 'z') + "\r\n", "S", "K",
                std::string(254, 'z')}),
    [](const auto& info) { return std::string(info.param.name); });

// A byte-order mark and the Windows code page are read as text and kept when the file is written.
TEST(Ini, EncodingsOfTheFileAreReadAndKept) {
    // Each case writes its bytes, reads K, adds N=più and compares the whole file. The new line is
    // stored in the encoding the file already had, with the byte-order mark kept, and K reads the
    // same afterwards.
    QTemporaryDir dir;
    const QString file = dir.filePath("enc.ini");
    struct Case {
        const char* name;
        QByteArray content;
        QString value;     // of key K in section S
        QByteArray saved;  // after writing N=più
    } cases[] = {
        {"bom", "\xEF\xBB\xBF[S]\r\nK=caff\xC3\xA8\r\n", QString::fromUtf8("caffè"),
         "\xEF\xBB\xBF[S]\r\nK=caff\xC3\xA8\r\nN=pi\xC3\xB9\r\n"},
        {"windows-1252", "[S]\r\nK=citt\xE0 \x80\r\n", QString::fromUtf8("città €"),
         "[S]\r\nK=citt\xE0 \x80\r\nN=pi\xF9\r\n"},
        {"utf-8", "[S]\r\nK=citt\xC3\xA0\r\n", QString::fromUtf8("città"), "[S]\r\nK=citt\xC3\xA0\r\nN=pi\xC3\xB9\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, c.content);
        Ini ini = iniOn(file, "S");
        EXPECT_EQ(ini.LeggiChiave("K"), c.value);
        EXPECT_NE(ini.ScriviChiave("N", QString::fromUtf8("più")), 0);
        EXPECT_EQ(readFile(file), c.saved);
        EXPECT_EQ(ini.LeggiChiave("K"), c.value);
    }
    // A character that the code page cannot hold, in the value or in the name of a new section,
    // turns the file into UTF-8 without losing a letter.
    struct Widening {
        const char* name;
        QString section, key, value;
        QByteArray saved;
    } widenings[] = {
        {"value", "S", "N", QString::fromUtf8("Ω"), "[S]\r\nK=citt\xC3\xA0\r\nN=\xCE\xA9\r\n"},
        {"new section", QString::fromUtf8("Ω"), QString::fromUtf8("Più"), QString::fromUtf8("è"),
         "[S]\r\nK=citt\xC3\xA0\r\n[\xCE\xA9]\r\nPi\xC3\xB9=\xC3\xA8\r\n"},
    };
    for (const Widening& w : widenings) {
        SCOPED_TRACE(w.name);
        writeFile(file, "[S]\r\nK=citt\xE0\r\n");
        Ini ini = iniOn(file, w.section);
        EXPECT_NE(ini.ScriviChiave(w.key, w.value), 0);
        EXPECT_EQ(readFile(file), w.saved);
        EXPECT_EQ(ini.LeggiChiave(w.key), w.value);
        EXPECT_EQ(iniOn(file, "S").LeggiChiave("K"), QString::fromUtf8("città"));
    }
}

// A folder given as the file path reads as the default.
TEST(Ini, FolderInsteadOfFileReadsDefault) {
    QTemporaryDir dir;
    Ini ini = iniOn(dir.path(), "S");
    EXPECT_EQ(ini.LeggiChiave("K", "d"), "d");
}

// The fixed seed 12345 makes all 200 rounds identical on every run. Half of the bytes come from an
// alphabet of ini syntax characters, so brackets, '=', line endings and NULs appear often;
// subtracting 1 from the sizeof leaves out only the literal's terminating NUL. The ASSERTs stop at
// the first failing round and print its input as hex so it can be replayed.
TEST(Ini, RandomBytesNeverBreakReadOrWrite) {
    QTemporaryDir dir;
    const QString file = dir.filePath("random.ini");
    QRandomGenerator rng(12345);
    const char alphabet[] = "[]=\r\n \tabcKS\0\xff;\"";
    for (int round = 0; round < 200; ++round) {
        QByteArray data;
        const int n = rng.bounded(400);
        for (int i = 0; i < n; ++i)
            data += rng.bounded(2) ? char(rng.bounded(256)) : alphabet[rng.bounded(int(sizeof alphabet) - 1)];
        writeFile(file, data);
        Ini ini = iniOn(file, "S");
        ini.LeggiChiave("K", "d");
        ASSERT_NE(ini.ScriviChiave("K", "v"), 0);
        ASSERT_EQ(ini.LeggiChiave("K"), "v") << data.toHex().constData();
    }
}

TEST(IniBatch, WritesOnceAndReadsItsOwnWrites) {
    QTemporaryDir dir;
    const QString file = dir.filePath("batch.ini");
    writeFile(file, "; keep me\n[A]\nx=1\n");
    {
        // While batch lives, writes through any Ini on the same path go into it. Reads see them at
        // once, and the file on disk stays as it was until commit.
        IniBatch batch(file);
        Ini a = iniOn(file, "A");
        Ini b = iniOn(file, "B");
        EXPECT_NE(a.ScriviChiave("x", "2"), 0);
        for (int i = 0; i < 2000; ++i) EXPECT_NE(b.ScriviChiave(QString("k%1").arg(i), QString::number(i)), 0);
        EXPECT_EQ(a.LeggiChiave("X"), "2");
        EXPECT_EQ(b.LeggiChiave("k1999"), "1999");
        EXPECT_EQ(readFile(file), "; keep me\n[A]\nx=1\n");  // nothing written yet
        EXPECT_TRUE(batch.commit());
        // After commit, x=1 is replaced in place keeping its LF ending, and section B follows with
        // CRLF lines.
        EXPECT_TRUE(readFile(file).startsWith("; keep me\n[A]\nx=2\n[B]\r\nk0=0\r\n"));
    }
    // The same content as key-by-key writes give.
    const QString single = dir.filePath("single.ini");
    // The batch's block has closed, so these writes go straight to disk one by one. Their result
    // must be byte-for-byte the file the batch produced.
    writeFile(single, "; keep me\n[A]\nx=1\n");
    Ini a = iniOn(single, "A");
    Ini b = iniOn(single, "B");
    a.ScriviChiave("x", "2");
    for (int i = 0; i < 2000; ++i) b.ScriviChiave(QString("k%1").arg(i), QString::number(i));
    EXPECT_EQ(readFile(single), readFile(file));

    // A batch on a folder path cannot be written: every write and the commit say so.
    IniBatch bad(dir.path());
    Ini c = iniOn(dir.path(), "S");
    EXPECT_EQ(c.ScriviChiave("K", "V"), 0);
    EXPECT_FALSE(bad.commit());
}
