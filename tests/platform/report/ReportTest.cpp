// The report renderer: bands, fields, placeholders and pagination, checked through the PDF text.
#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QSizeF>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "AppError.h"
#include "Report.h"

namespace {

// Builds a caption control with a fixed height of 285 at the given place and width. It does not
// set the kind, so field() must override it to make a data field.
ReportControl label(const char* name, const QString& text, int left, int top, int width,
                    Qt::Alignment a = Qt::AlignLeft) {
    ReportControl c;
    c.name = QString::fromLatin1(name);
    c.text = text;
    c.left = left;
    c.top = top;
    c.width = width;
    c.height = 285;
    c.alignment = a;
    return c;
}

// A field reuses label() and passes the column name as its text, with top 0. It then switches the
// kind to Field and lowers the height to 240, so its text names the data column whose value is
// printed.
ReportControl field(const char* name, const QString& column, int left, int width, Qt::Alignment a = Qt::AlignLeft) {
    ReportControl c = label(name, column, left, 0, width, a);
    c.kind = ReportControlKind::Field;
    c.height = 240;
    return c;
}

// Band heights share units with the page size in the pagination test: report header 1380, page
// header 450, detail 450, page footer 399. The report footer is empty with height 0, so it takes
// no room on any page.
ReportLayout layout() {
    ReportLayout l;
    // The first test expects %i to become the title, %D the long date, %T the time with seconds
    // and %t the short time.
    l.reportHeader = {QStringLiteral("ReportHeader"), 1380,
                      {label("Titolo", QStringLiteral("%i"), 3000, 57, 8000, Qt::AlignHCenter),
                       label("Data", QStringLiteral("Data: %D ore %T (%t)"), 0, 797, 9000),
                       label("lblGiorni", QStringLiteral("Giorni Totali"), 9000, 797, 2000)}};
    l.pageHeader = {QStringLiteral("HeaderPagina"), 450,
                    {label("l1", QStringLiteral("Nome Tag"), 0, 0, 2000), label("l2", QStringLiteral("Valore"), 2000, 0, 2000)}};
    // A dotted rule across the detail band, 320 below the band's top; it carries no text, so no
    // placeholder or column applies to it.
    ReportControl rule;
    rule.name = QStringLiteral("Line1");
    rule.kind = ReportControlKind::Line;
    rule.top = 320;
    rule.width = 14500;
    rule.lineStyle = ReportLineStyle::Dotted;
    // txtValore names column "valore" in lower case while the data column is "Valore", so the
    // value prints only if column names match without regard to case.
    l.detail = {QStringLiteral("Dettaglio"), 450,
                {field("txtTag", QStringLiteral("Tag"), 0, 2000), field("txtValore", QStringLiteral("valore"), 2000, 2000, Qt::AlignRight),
                 rule}};
    // %p and %P expand to the page number and the page count, checked below as "Pagina 1 di 3".
    l.pageFooter = {QStringLiteral("FooterPagina"), 399, {label("Label13", QStringLiteral("Pagina %p di %P"), 57, 57, 1644)}};
    l.reportFooter = {QStringLiteral("ReportFooter"), 0, {}};
    return l;
}

// Makes n rows whose tags are zero-padded to three digits (TAG001, TAG002, …) with an empty
// Valore. Only the first row gets "12,50", so n = 0 gives the columns and no rows.
ReportData rows(int n) {
    ReportData d;
    d.columns = {QStringLiteral("Tag"), QStringLiteral("Valore")};
    for (int i = 1; i <= n; ++i) d.rows.append({QStringLiteral("TAG%1").arg(i, 3, 10, QLatin1Char('0')), QVariant()});
    if (n > 0) d.rows[0][1] = QStringLiteral("12,50");
    return d;
}

// Runs an external tool and returns what it wrote to standard output, waiting at most 30 s. If the
// tool cannot start or does not finish, the result is whatever was read, possibly empty.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Returns the number after the "Pages:" line of pdfinfo, or -1 when no such line appears, as when
// pdfinfo cannot run.
int pages(const QString& pdf) {
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    for (const QString& line : info.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:"))) return line.mid(6).trimmed().toInt();
    return -1;
}

// Page 0 extracts the whole document; a positive page limits pdftotext to that page with -f and
// -l. The "-" argument sends the text to standard output.
QString text(const QString& pdf, int page = 0) {
    QStringList args{QStringLiteral("-layout")};
    if (page > 0) args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    return run(QStringLiteral("pdftotext"), args << pdf << QStringLiteral("-"));
}

class ReportTest : public ::testing::Test {
protected:
    // The expected date text below is Italian, so each test sets that locale first and TearDown
    // restores the system one; without pdftotext the test is skipped.
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "poppler-utils missing";
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    QString pdf(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(ReportTest, PrintsBandsFieldsAndPlaceholders) {
    Report r(layout());
    r.setOrientation(QPageLayout::Landscape);
    r.setTitle(QStringLiteral("Pagina: Caldaia"));
    // Section and control names are given in a different case than in the layout, so both lookups
    // must ignore case.
    r.setCaption(QStringLiteral("reportheader"), QStringLiteral("LBLGIORNI"), QStringLiteral("15,75"));
    r.setData(rows(2));
    // A fixed print time makes the expanded %D, %T and %t text predictable.
    r.setPrintTime(QDateTime(QDate(2004, 3, 16), QTime(18, 0, 5)));
    ASSERT_TRUE(r.printToPdf(pdf("a.pdf")));
    EXPECT_EQ(pages(pdf("a.pdf")), 1);
    const QString t = text(pdf("a.pdf"));
    EXPECT_TRUE(t.contains("Pagina: Caldaia")) << t.toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("Data: martedì 16 marzo 2004 ore 18:00:05 (18:00)"))) << t.toStdString();
    EXPECT_TRUE(t.contains("15,75"));
    EXPECT_TRUE(t.contains("Nome Tag"));
    EXPECT_TRUE(t.contains("TAG001"));
    EXPECT_TRUE(t.contains("12,50")) << "fields match their column without regard to case";
    EXPECT_TRUE(t.contains("TAG002"));
    EXPECT_TRUE(t.contains("Pagina 1 di 1"));
    // No placeholder may be left unexpanded anywhere in the text.
    EXPECT_FALSE(t.contains("%")) << t.toStdString();
    const QString info = run(QStringLiteral("pdfinfo"), {pdf("a.pdf")});
    EXPECT_TRUE(info.contains("(A4)")) << info.toStdString();
    // A4 in points is 595 by 842, so landscape reads 842 wide by 595 high.
    EXPECT_TRUE(info.contains("842 x 595")) << "landscape: " << info.toStdString();
}

TEST_F(ReportTest, RowsFlowOverPagesWithTheHeaderOnEachAndTheReportHeaderOnlyFirst) {
    Report r(layout());
    r.setOrientation(QPageLayout::Landscape);
    r.setTitle(QStringLiteral("Lungo"));
    // A4 landscape: 11906 twips high, 10466 inside the margins.
    const QSizeF page(16838 - 2 * Report::MarginLeftRight, 11906 - 2 * Report::MarginTopBottom);
    // First page: (10466 - 1380 - 450 - 399) / 450 -> 18 rows; the others (10466 - 849) / 450 -> 21.
    const struct Case {
        int rows;
        int pages;
    } cases[] = {{0, 1}, {1, 1}, {18, 1}, {19, 2}, {39, 2}, {40, 3}};
    for (const Case& c : cases) {
        r.setData(rows(c.rows));
        EXPECT_EQ(r.pageCount(page), c.pages) << c.rows << " rows";
    }
    r.setData(rows(40));
    ASSERT_TRUE(r.printToPdf(pdf("b.pdf")));
    ASSERT_EQ(pages(pdf("b.pdf")), 3);
    const QString p1 = text(pdf("b.pdf"), 1), p2 = text(pdf("b.pdf"), 2), p3 = text(pdf("b.pdf"), 3);
    // Page 1 ends at row 18 and carries the report header's title; page 2 repeats the page header
    // but not the report header.
    EXPECT_TRUE(p1.contains("Lungo") && p1.contains("TAG018") && !p1.contains("TAG019")) << p1.toStdString();
    EXPECT_TRUE(p2.contains("Nome Tag") && p2.contains("TAG019") && p2.contains("TAG039") && !p2.contains("Lungo"));
    EXPECT_TRUE(p3.contains("TAG040") && p3.contains("Pagina 3 di 3"));
    EXPECT_TRUE(p1.contains("Pagina 1 di 3"));
}

TEST_F(ReportTest, UnknownControlsFailAsObjectsNotFound) {
    Report r(layout());
    try {
        r.setCaption(QStringLiteral("ReportHeader"), QStringLiteral("lblNessuno"), QStringLiteral("x"));
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.Number(), 3011);
    }
    // An unknown section throws as well, while a known section and control return the caption set
    // in the layout.
    EXPECT_THROW(r.caption(QStringLiteral("Sezione"), QStringLiteral("l1")), AppError);
    EXPECT_EQ(r.caption(QStringLiteral("HeaderPagina"), QStringLiteral("l1")), "Nome Tag");
}

TEST_F(ReportTest, AFileThatCannotBeWrittenIsReported) {
    Report r(layout());
    r.setData(rows(1));
    // The parent directories do not exist, so printing reports failure by returning false instead
    // of throwing.
    EXPECT_FALSE(r.printToPdf(dir.filePath("manca/sotto/r.pdf")));
}
