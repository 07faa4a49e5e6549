// Key filters, the numeric check, the in-place sort and the minimum window size.

#include <gtest/gtest.h>

#include <QLocale>

#include "ScriptedMessageService.h"
#include "modVerificaTesto.h"

namespace {

// Start and length begin at -1 so a test can tell whether setSelection was called.
struct FakeBox : TextBox {
    QString text;
    int start = -1, length = -1;
    QString Text() const override { return text; }
    void setSelection(int s, int l) override {
        start = s;
        length = l;
    }
};

class VerificaTestoTest : public ::testing::Test {
protected:
    // TastoDecimale() returns a writable flag that outlives each test, so it is cleared on both
    // sides of every test.
    void SetUp() override { TastoDecimale() = false; }
    void TearDown() override { TastoDecimale() = false; }
};

TEST_F(VerificaTestoTest, FiltraTastoKeepsWhatTheClassAllows) {
    // Each row is a filter class, a typed character and whether FiltraTasto keeps it; a dropped
    // key comes back as 0. Class 0 keeps letters, digits and underscore; class 1 also takes space
    // but drops the dot; class 2 takes digits, signs and e only; class 3 takes '#' and '-';
    // unknown class 7 drops a letter.
    const struct {
        qint32 classe;
        char c;
        bool kept;
    } cases[] = {
        {0, '-', false}, {2, '-', true},  {0, 'e', true}, {2, 'e', true},  {1, 'e', true},  {0, ' ', false},
        {1, ' ', true},  {2, ' ', false}, {0, '_', true}, {2, '_', false}, {2, 'x', false}, {3, '#', true},
        {3, '-', true},  {7, 'a', false}, {0, '7', true}, {2, '+', true},  {1, '.', false},
    };
    for (const auto& c : cases) {
        // The key goes in as a variable because FiltraTasto can rewrite it, as the keypad test
        // shows.
        qint16 key = c.c;
        EXPECT_EQ(FiltraTasto(c.classe, key), c.kept ? qint16(c.c) : 0) << c.classe << " '" << c.c << "'";
    }
    // Backspace, code 8, passes for every class tried, including 9, which no row above uses.
    for (qint32 classe : {0, 1, 2, 3, 9}) {
        qint16 backspace = 8;
        EXPECT_EQ(FiltraTasto(classe, backspace), 8) << classe;
    }
}

TEST_F(VerificaTestoTest, TheKeypadDecimalKeyTypesTheLocaleSeparator) {
    const qint16 sep = qint16(SeparatoreDecimale().at(0).unicode());
    // After key code 110 is registered, a '.' in numeric class 2 becomes the locale's separator,
    // both in the return value and in the variable.
    RegistraTastoDecimale(110);
    qint16 key = '.';
    EXPECT_EQ(FiltraTasto(2, key), sep);
    EXPECT_EQ(key, sep);
    key = '.';
    EXPECT_EQ(FiltraTasto(0, key), 0);  // dropped in a name box
    EXPECT_TRUE(TastoDecimale());       // not cleared by the filter
    // Registering any other code, here 65, clears the flag.
    RegistraTastoDecimale(65);
    EXPECT_FALSE(TastoDecimale());
}

TEST_F(VerificaTestoTest, ValoreNonNumericoExplainsAndSelects) {
    ScopedScriptedMessages messages;
    // Casting the service gives access to the boxes it recorded instead of showing them.
    auto& boxes = static_cast<ScriptedMessageService&>(messageService());
    const QString sep = SeparatoreDecimale();
    // The accepted forms include a leading space, a minus sign, the locale separator and a signed
    // exponent.
    for (const QString& good : {QString("123"), " -123" + sep + "56", "0" + sep + "03E-2"}) {
        FakeBox box;
        box.text = good;
        EXPECT_FALSE(ValoreNonNumerico(box)) << good.toStdString();
    }
    EXPECT_TRUE(boxes.shown().isEmpty());
    // An empty text is also rejected. Each rejected text is selected from 0 across its whole
    // length, so the empty one gets length 0.
    for (const QString& bad : {QString(""), QString("abc"), QString("12a")}) {
        FakeBox box;
        box.text = bad;
        EXPECT_TRUE(ValoreNonNumerico(box)) << bad.toStdString();
        EXPECT_EQ(box.start, 0);
        EXPECT_EQ(box.length, bad.size());
    }
    const QLocale saved;
    // In the Italian locale the comma is the decimal mark and the dot groups thousands, so
    // "1.234,5" is accepted. The saved locale is restored afterwards so later checks use the
    // original one.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    for (const char* good : {"-123,56", "1.234,5", "0,03E-2"}) {
        FakeBox box;
        box.text = good;
        EXPECT_FALSE(ValoreNonNumerico(box)) << good;
    }
    QLocale::setDefault(saved);
    // The three boxes come from the three rejected texts; no accepted value added one.
    ASSERT_EQ(boxes.shown().size(), 3);
    EXPECT_EQ(boxes.shown()[0].text,
              QStringLiteral("Il valore digitato non è corretto!\r\n\r\nEsempi corretti:\r\n"
                             "  123\r\n -123.56\r\n  0.03E-2\r\n"));
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("Attenzione!"));
    EXPECT_EQ(boxes.shown()[0].style, MsgBox::Information);
}

TEST_F(VerificaTestoTest, OrdinaArraySortsInPlace) {
    // The duplicate 3 is kept and sorted in place.
    QList<int> numbers = {5, -1, 3, 3, 0};
    OrdinaArray(numbers);
    EXPECT_EQ(numbers, (QList<int>{-1, 0, 3, 3, 5}));
    // "10" comes before "9" because '1' < '9', and upper case 'B' comes before the lower-case
    // letters.
    QStringList words = {"b", "B", "a", "10", "9"};
    OrdinaArray(words);
    EXPECT_EQ(words, (QStringList{"10", "9", "B", "a", "b"}));  // by character codes
}

TEST_F(VerificaTestoTest, DimensioneMinimaRaisesOnlyWhatIsTooSmall) {
    // The window starts 1000 wide and 8000 tall.
    struct Win : LayoutWindow {
        int w = 1000, h = 8000;
        bool minimized = false;
        QString Name() const override { return "w"; }
        int Width() const override { return w; }
        int Height() const override { return h; }
        int Left() const override { return 0; }
        int Top() const override { return 0; }
        void setWidth(int v) override { w = v; }
        void setHeight(int v) override { h = v; }
        void setLeft(int) override {}
        void setTop(int) override {}
        bool isMinimized() const override { return minimized; }
    } win;
    win.minimized = true;
    // A minimized window is left as it is.
    DimensioneMinima(win, 5000, 4000);
    EXPECT_EQ(win.w, 1000);
    win.minimized = false;
    // Width is raised to 4000, the third argument, while the height of 8000 is already above 5000
    // and is kept.
    DimensioneMinima(win, 5000, 4000);
    EXPECT_EQ(win.w, 4000);
    EXPECT_EQ(win.h, 8000);
}

}  // namespace
