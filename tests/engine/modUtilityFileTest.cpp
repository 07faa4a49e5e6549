// Path helpers, the file-exists test, and window and list layouts in the configuration file.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <array>

#include "AppError.h"
#include "modUtilityFile.h"

namespace {

// Each row gives a path, the directory part Percorso must return (separator kept, empty when there
// is none) and the path NomeFileSenzaEstensione must return. The rows cover slash and backslash
// separators, a drive prefix with no separator, a name with two dots where only the last extension
// goes, and a dotted directory over a file with no extension, which is returned unchanged.
TEST(UtilityFile, PathHelpers) {
    const struct {
        const char* path;
        const char* percorso;
        const char* senzaEstensione;
    } cases[] = {
        {"/home/op/Impianto.cfg", "/home/op/", "/home/op/Impianto"},
        {"C:\\Impianti\\Linea 1.cfg", "C:\\Impianti\\", "C:\\Impianti\\Linea 1"},
        {"C:Impianto.cfg", "C:", "C:Impianto"},
        {"Impianto.tar.cfg", "", "Impianto.tar"},
        {"/dati.v2/Impianto", "/dati.v2/", "/dati.v2/Impianto"},
    };
    for (const auto& c : cases) {
        // Streaming the input path into the failure message shows which row failed.
        EXPECT_EQ(Percorso(c.path), QString(c.percorso)) << c.path;
        EXPECT_EQ(NomeFileSenzaEstensione(c.path), QString(c.senzaEstensione)) << c.path;
    }
    // The new extension is passed without its dot; the dot before the old extension is kept.
    EXPECT_EQ(CambiaEstensione("/home/op/Impianto.cfg", "opc"), QStringLiteral("/home/op/Impianto.opc"));
}

// An empty string and a missing file both give false, while a zero-length file that exists gives
// true.
TEST(UtilityFile, FileEsisteMeansReadable) {
    QTemporaryDir dir;
    const QString file = dir.filePath("a.cfg");
    EXPECT_FALSE(FileEsiste(file));
    EXPECT_FALSE(FileEsiste(""));
    QFile f(file);
    // The assertion stops the test if the file cannot be created, so the last check cannot fail
    // for the wrong reason.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(FileEsiste(file));
}

// The name picks the configuration section. Left and top start at -1 so a test can tell whether
// loading ever set them.
struct FakeWindow : LayoutWindow {
    QString name = "frmCategorie2";
    int w = 0, h = 0, l = -1, t = -1;
    bool minimized = false;
    QString Name() const override { return name; }
    int Width() const override { return w; }
    int Height() const override { return h; }
    int Left() const override { return l; }
    int Top() const override { return t; }
    void setWidth(int v) override { w = v; }
    void setHeight(int v) override { h = v; }
    void setLeft(int v) override { l = v; }
    void setTop(int v) override { t = v; }
    bool isMinimized() const override { return minimized; }
};

// ColumnCount follows the size of widths, and setColumnWidth indexes widths directly, so widths
// must hold every column before a load.
struct FakeList : LayoutList {
    QList<double> widths;
    int key = 0, order = 0;
    QString Name() const override { return "lv"; }
    int ColumnCount() const override { return int(widths.size()); }
    double ColumnWidth(int c) const override { return widths[c]; }
    void setColumnWidth(int c, double v) override { widths[c] = v; }
    int SortKey() const override { return key; }
    void setSortKey(int c) override { key = c; }
    int SortOrder() const override { return order; }
    void setSortOrder(int o) override { order = o; }
};

// Each test gets a new configuration file in its own temporary directory, so saved layouts never
// carry over between tests.
class LayoutTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Ini ini;
    void SetUp() override { ini.setFile(dir.filePath("Impianto.cfg")); }
};

TEST_F(LayoutTest, WindowPositionDefaultsThenSavedValues) {
    FakeWindow win;
    // No section has been written yet, so width, height, left and top take the four defaults
    // passed.
    CaricaPosizioneForm(ini, win, 4980, 5000, 200, 200);
    EXPECT_EQ((std::array{win.w, win.h, win.l, win.t}), (std::array{4980, 5000, 200, 200}));

    win.w = 6000;
    win.h = 7000;
    win.l = 300;
    win.t = 400;
    // Passing true saves left and top as well as the size.
    SalvaPosizioneForm(ini, win, true);
    FakeWindow again;
    // Saved values win over the same defaults that applied before.
    CaricaPosizioneForm(ini, again, 4980, 5000, 200, 200);
    EXPECT_EQ((std::array{again.w, again.h, again.l, again.t}), (std::array{6000, 7000, 300, 400}));

    // Size only: left and top are neither written nor read.
    FakeWindow page;
    page.name = "frmEditPagVis";
    page.w = 9000;
    page.h = 4000;
    SalvaPosizioneForm(ini, page, false);
    ini.setSezione("frmEditPagVis");
    EXPECT_EQ(ini.LeggiChiave("Left", "assente"), QStringLiteral("assente"));
    FakeWindow pageAgain;
    pageAgain.name = "frmEditPagVis";
    // The saved 9000 by 4000 replaces the defaults 9765 and 5000, and the default left and top of
    // 0 are not applied either, so both stay -1.
    CaricaPosizioneForm(ini, pageAgain, 9765, 5000, 0, 0);
    EXPECT_EQ((std::array{pageAgain.w, pageAgain.h, pageAgain.l, pageAgain.t}),
              (std::array{9000, 4000, -1, -1}));

    ini.setSezione("frmCategorie2");
    // Once Width holds text that is not a number, loading throws AppError instead of falling back
    // to the default.
    ini.ScriviChiave("Width", "larga");
    EXPECT_THROW(CaricaPosizioneForm(ini, win, 4980, 5000, 200, 200), AppError);
}

TEST_F(LayoutTest, ListColumnsAndSortState) {
    FakeWindow win;
    FakeList list;
    // Saving rounds to the nearest integer, so 1000.4 is written as 1000 and 2000.6 as 2001.
    list.widths = {1000.4, 2000.6};
    list.key = 1;
    list.order = 1;
    SalvaColonneListView(ini, win, list, true);
    // The list's section is the window name, an underscore, then the list name.
    ini.setSezione("frmCategorie2_lv");
    EXPECT_EQ(ini.LeggiChiave("WidthCol1"), QStringLiteral("1000"));
    EXPECT_EQ(ini.LeggiChiave("WidthCol2"), QStringLiteral("2001"));

    FakeList wider;
    wider.widths = {0, 0, 0};
    // Passing true also loads the saved sort key and order.
    CaricaColonneListView(ini, win, wider, true);
    EXPECT_EQ(wider.widths, (QList<double>{1000, 2001, 1500}));  // a new column gets 1500
    EXPECT_EQ(wider.key, 1);
    EXPECT_EQ(wider.order, 1);

    FakeList unsorted;
    unsorted.widths = {0};
    unsorted.key = 0;
    // With false the sort state is not loaded, so key stays 0 even though 1 was saved.
    CaricaColonneListView(ini, win, unsorted, false);
    EXPECT_EQ(unsorted.key, 0);
}

TEST(UtilityFile, ClickingTheSortColumnTwiceRestoresTheOrder) {
    FakeList list;
    // Column 0 is already the sort key, so each call toggles order between 0 and 1.
    OrdinaListView(list, 0);
    EXPECT_EQ(list.order, 1);
    OrdinaListView(list, 0);
    EXPECT_EQ(list.order, 0);
    OrdinaListView(list, 2);  // another column: becomes the sort column, order kept
    EXPECT_EQ(list.key, 2);
    EXPECT_EQ(list.order, 0);
}

}  // namespace
