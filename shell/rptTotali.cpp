/*
 * Declares the layouts of the two printed totals reports of a page as tables of positioned
 * controls. rptTotaliLayout and rptTotaliMLayout build them from small helpers: ctl for any
 * control, rule for a horizontal line, title for the shared heading and footer for the shared page
 * footer. Each section has a name, a height and its controls. Each field control's text names the
 * column of the report rows that it shows. rptTotali and rptTotaliM build their Report from the
 * matching layout only on first use, keep it in ShellState and return the same object on every
 * later call.
 */
#include "rptTotali.h"

#include "ShellState.h"

namespace {

// These short aliases keep each control on one line of the tables below; R is the line kind.
constexpr auto L = ReportControlKind::Label;
constexpr auto F = ReportControlKind::Field;
constexpr auto R = ReportControlKind::Line;
constexpr Qt::Alignment Sx = Qt::AlignLeft;
constexpr Qt::Alignment Dx = Qt::AlignRight;
constexpr Qt::Alignment Ce = Qt::AlignHCenter;

// Every ReportControl is built here from name, kind, text, left, top, width, height and alignment.
// Members not set here, such as lineStyle and emphasis, keep the values Report.h gives them unless
// the caller sets them.
ReportControl ctl(const char* name, ReportControlKind kind, const QString& text, int left, int top, int width,
                  int height, Qt::Alignment alignment) {
    ReportControl c;
    c.name = QString::fromLatin1(name);
    c.kind = kind;
    c.text = text;
    c.left = left;
    c.top = top;
    c.width = width;
    c.height = height;
    c.alignment = alignment;
    return c;
}

// A rule is a line control with no text, starting at the left edge with zero height; only its
// vertical position, width and style vary.
ReportControl rule(const char* name, int top, int width, ReportLineStyle style = ReportLineStyle::Solid) {
    ReportControl c = ctl(name, R, QString(), 0, top, width, 0, Sx);
    c.lineStyle = style;
    return c;
}

ReportControl title() {
    // Like the other %-texts below, the text is given to the renderer as written.
    ReportControl c = ctl("Label14", L, QStringLiteral("%i"), 3033, 57, 8504, 397, Ce);
    c.emphasis = true;
    return c;
}

// Both layouts use the same footer, so the footer label changes in one place.
ReportSection footer() {
    return {QStringLiteral("FooterPagina"), 399,
            {ctl("Label13", L, QStringLiteral("Pagina %p di %P"), 57, 57, 1644, 285, Sx)}};
}

}  // namespace

ReportLayout rptTotaliLayout() {
    ReportLayout l;
    // The report header shows the title and, on one line at top 797 or 794, the date, time and
    // total days labels.
    l.reportHeader = {QStringLiteral("ReportHeader"), 1380, {
        title(),
        ctl("Label20", L, QStringLiteral("Data:"), 0, 797, 570, 285, Sx),
        ctl("Label10", L, QStringLiteral("%D"), 567, 797, 3175, 285, Sx),
        ctl("Label11", L, QStringLiteral("Ore:"), 3743, 797, 450, 285, Sx),
        ctl("Label12", L, QStringLiteral("%T"), 4195, 797, 1134, 285, Sx),
        ctl("Label1", L, QStringLiteral("Giorni Totali:"), 5782, 794, 1245, 285, Sx),
        ctl("lblGiorniTotali", L, QStringLiteral("Giorni Totali"), 7029, 794, 2370, 285, Sx),
    }};
    // Each header label sits over the detail field of the same column with the same alignment. For
    // example, "Valore attuale" spans 4082 + 1590 = 5672 and Text1 spans 4087 + 1586 = 5673, so
    // their right-aligned texts end in the same place.
    l.pageHeader = {QStringLiteral("HeaderPagina"), 450, {
        ctl("l1", L, QStringLiteral("Nome Tag"), 0, 0, 1701, 225, Sx),
        ctl("l2", L, QStringLiteral("Descrizione"), 1700, 0, 2382, 225, Sx),
        ctl("l4", L, QStringLiteral("Valore attuale"), 4082, 0, 1590, 225, Dx),
        ctl("l3", L, QStringLiteral("U. di M."), 5665, 0, 794, 225, Ce),
        ctl("l5", L, QStringLiteral("Totalizzazione"), 6465, 0, 2041, 225, Dx),
        ctl("Label2", L, QStringLiteral("  U.tà di M."), 8497, 0, 1020, 225, Ce),
        ctl("l6", L, QStringLiteral("Tempo Totale"), 9522, 0, 1252, 225, Dx),
        ctl("l7", L, QStringLiteral("Fuori Linea"), 10770, 0, 1252, 225, Dx),
        ctl("l8", L, QStringLiteral("F.Range Inf"), 12017, 0, 1248, 225, Dx),
        ctl("l9", L, QStringLiteral("F.Range Sup"), 13265, 0, 1252, 225, Dx),
        rule("Linea2PageHeader", 341, 14500),
        rule("Linea1PageHeader", 358, 14500),
    }};
    // One band per row of the report table, with each field naming its column. The dotted rule at
    // 320 separates the rows.
    l.detail = {QStringLiteral("Dettaglio"), 450, {
        ctl("txtTag", F, QStringLiteral("Tag"), 0, 0, 1705, 240, Sx),
        ctl("txtDescrizione", F, QStringLiteral("Descrizione"), 1701, 0, 2381, 240, Sx),
        ctl("Text1", F, QStringLiteral("Valore"), 4087, 0, 1586, 240, Dx),
        ctl("txtUdM", F, QStringLiteral("UdM"), 5665, 0, 794, 240, Ce),
        ctl("txtTotalizzazione", F, QStringLiteral("Totalizzazione"), 6465, 0, 2045, 240, Dx),
        ctl("Text2", F, QStringLiteral("UdMTot"), 8504, 0, 1014, 240, Ce),
        ctl("txtTempoTotale", F, QStringLiteral("TempoTotale"), 9523, 0, 1252, 240, Dx),
        ctl("txtTempoFL", F, QStringLiteral("TempoFL"), 10770, 0, 1248, 240, Dx),
        ctl("txtTempoFRInf", F, QStringLiteral("TempoFRInf"), 12018, 0, 1252, 240, Dx),
        ctl("txtTempoFRSup", F, QStringLiteral("TempoFRSup"), 13266, 0, 1247, 240, Dx),
        rule("Line1", 320, 14505, ReportLineStyle::Dotted),
    }};
    l.pageFooter = footer();
    // An empty report footer of zero height.
    l.reportFooter = {QStringLiteral("ReportFooter"), 0, {}};
    return l;
}

ReportLayout rptTotaliMLayout() {
    ReportLayout l;
    // The only differences from the page report header are its height (1305 rather than 1380) and
    // the time label's text and width.
    l.reportHeader = {QStringLiteral("ReportHeader"), 1305, {
        title(),
        ctl("Label20", L, QStringLiteral("Data:"), 0, 797, 570, 285, Sx),
        ctl("Label10", L, QStringLiteral("%D"), 567, 797, 3175, 285, Sx),
        ctl("Label11", L, QStringLiteral("Ore:"), 3743, 797, 450, 285, Sx),
        ctl("Label12", L, QStringLiteral("%t"), 4195, 797, 794, 285, Sx),
        ctl("Label2", L, QStringLiteral("Giorni Totali:"), 5782, 794, 1245, 285, Sx),
        ctl("lblGiorniTotali", L, QStringLiteral("Giorni Totali"), 7029, 794, 2370, 285, Sx),
    }};
    // The month, day and time headings are 454 or 450 high, twice the 225 of the single-line ones,
    // so they can break onto two lines. For this reason the band is 585 high and its double rule
    // sits at 450 and 480, below them.
    l.pageHeader = {QStringLiteral("HeaderPagina"), 585, {
        ctl("l1", L, QStringLiteral("Nome Tag"), 0, 0, 1695, 225, Sx),
        ctl("l2", L, QStringLiteral("Descrizione"), 1700, 0, 2609, 225, Sx),
        ctl("l3", L, QStringLiteral("Unità di M."), 4309, 0, 1140, 225, Ce),
        ctl("lblMese2", L, QStringLiteral("Mese -2"), 5447, 0, 1238, 454, Dx),
        ctl("lblMese1", L, QStringLiteral("Mese -1"), 6693, 0, 1253, 454, Dx),
        ctl("l5", L, QStringLiteral("Totalizzazione"), 7940, 0, 1584, 340, Dx),
        ctl("lblGiornoPrec", L, QStringLiteral("Giorno Precedente"), 9511, 0, 1147, 454, Dx),
        ctl("l6", L, QStringLiteral("Tempo Totale"), 10659, 0, 897, 450, Dx),
        ctl("l7", L, QStringLiteral(" Tempo  Fuori Linea"), 11565, 0, 1027, 450, Dx),
        ctl("l8", L, QStringLiteral("Tempo F. Range Inf."), 12586, 0, 906, 450, Dx),
        ctl("l9", L, QStringLiteral("Tempo F. Range Sup."), 13493, 0, 1020, 450, Dx),
        rule("Linea1", 450, 14505),
        rule("Linea2", 480, 14505),
    }};
    // The columns follow the header above: Mese2, Mese1, Totalizzazione and GiornoPrec fall under
    // the labels with the same left edges (5447, 6693, about 7940 and about 9511).
    l.detail = {QStringLiteral("Dettaglio"), 450, {
        ctl("txtTag", F, QStringLiteral("Tag"), 0, 0, 1705, 240, Sx),
        ctl("txtDescrizione", F, QStringLiteral("Descrizione"), 1701, 0, 2608, 240, Sx),
        ctl("txtUdM", F, QStringLiteral("UdM"), 4309, 0, 1134, 240, Ce),
        ctl("Text1", F, QStringLiteral("Mese2"), 5447, 0, 1238, 240, Dx),
        ctl("Text2", F, QStringLiteral("Mese1"), 6693, 0, 1244, 240, Dx),
        ctl("txtTotalizzazione", F, QStringLiteral("Totalizzazione"), 7937, 0, 1587, 240, Dx),
        ctl("Text3", F, QStringLiteral("GiornoPrec"), 9524, 0, 1134, 240, Dx),
        ctl("txtTempoTotale", F, QStringLiteral("TempoTotale"), 10658, 0, 907, 240, Dx),
        ctl("txtTempoFL", F, QStringLiteral("TempoFL"), 11565, 0, 1021, 240, Dx),
        ctl("txtTempoFRInf", F, QStringLiteral("TempoFRInf"), 12586, 0, 907, 240, Dx),
        ctl("txtTempoFRSup", F, QStringLiteral("TempoFRSup"), 13493, 0, 1020, 240, Dx),
        rule("LineaTratteggiata", 320, 14505, ReportLineStyle::Dotted),
    }};
    l.pageFooter = footer();
    l.reportFooter = {QStringLiteral("ReportFooter"), 0, {}};
    return l;
}

Report& rptTotali() {
    auto& r = shellState().rptTotali;
    // The layout is built and the Report made only when the ShellState slot is empty, so later
    // calls return the same Report with any setup already done on it.
    if (!r) r = std::make_unique<Report>(rptTotaliLayout());
    return *r;
}

Report& rptTotaliM() {
    auto& r = shellState().rptTotaliM;
    // This is the same lazy creation for the monthly report, kept in its own ShellState slot.
    if (!r) r = std::make_unique<Report>(rptTotaliMLayout());
    return *r;
}
