/*
 * Lays out and draws a banded report. paginate splits the data rows into pages from the band
 * heights, and print walks those pages, drawing each band with drawSection at a running vertical
 * offset after scaling the painter so that one unit is one twip. Labels pass through expand, which
 * fills in the title, clock and page placeholders; fields take their value from the current data
 * row by column name. findControl resolves section and control names without regard to case and
 * throws AppError 3011 for either one missing, which setCaption and caption rely on.
 */
#include "Report.h"

#include <QFont>
#include <QLocale>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <cmath>

#include "AppError.h"

namespace {

// Turns the page height, which the printer gives in points, into twips.
constexpr double TwipsPerPoint = 20.0;
constexpr int BodyFontTwips = 160;   // 8 pt
constexpr int TitleFontTwips = 280;  // 14 pt
constexpr int RuleWidthTwips = 10;
const QColor TitleInk(0x1F, 0x3A, 0x68);
const QColor TitleBackground(0xE4, 0xEB, 0xF5);

QFont reportFont(bool emphasis) {
    // Arial where installed; fontconfig gives its metric twin (Liberation Sans) elsewhere.
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    // The painter is scaled to twips, so a pixel size here is in twips: 160 twips is 8 pt.
    f.setPixelSize(emphasis ? TitleFontTwips : BodyFontTwips);
    f.setBold(emphasis);
    return f;
}

const ReportSection* sectionByName(const ReportLayout& l, const QString& name) {
    // Searched in a fixed order: if two sections share a name, the first one in this list wins.
    for (const ReportSection* s : {&l.reportHeader, &l.pageHeader, &l.detail, &l.pageFooter, &l.reportFooter})
        if (s->name.compare(name, Qt::CaseInsensitive) == 0) return s;
    return nullptr;
}

}  // namespace

QString reportLongDate(const QDateTime& d) { return QLocale().toString(d.date(), QLocale::LongFormat); }

QString reportLongTime(const QDateTime& d) {
    // The locale's long time without the zone name.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // Dropping 't' removes the zone from the format, and simplified() closes the gap it leaves:
    // "h:mm:ss AP t" becomes "h:mm:ss AP".
    format.remove(QLatin1Char('t'));
    format = format.simplified();
    return d.time().toString(format);
}

QString reportShortTime(const QDateTime& d) { return QLocale().toString(d.time(), QLocale::ShortFormat); }

Report::Report(ReportLayout layout) : layout_(std::move(layout)) {}

const ReportControl* Report::findControl(const QString& section, const QString& control) const {
    const ReportSection* s = sectionByName(layout_, section);
    if (s)
        for (const ReportControl& c : s->controls)
            if (c.name.compare(control, Qt::CaseInsensitive) == 0) return &c;
    // Reached both when the section is unknown and when the section has no control of that name.
    throw AppError(3011, QStringLiteral("Oggetto '%1' non trovato nella sezione '%2'.").arg(control, section));
}

ReportControl* Report::findControl(const QString& section, const QString& control) {
    // The non-const lookup reuses the const one; the cast only restores the constness *this
    // already has.
    return const_cast<ReportControl*>(std::as_const(*this).findControl(section, control));
}

void Report::setCaption(const QString& section, const QString& control, const QString& caption) {
    findControl(section, control)->text = caption;
}

QString Report::caption(const QString& section, const QString& control) const {
    return findControl(section, control)->text;
}

Report::Pagination Report::paginate(double bodyHeight) const {
    Pagination pg;
    const int rows = int(data_.rows.size());
    const double frame = layout_.pageHeader.height + layout_.pageFooter.height;
    // Keeps a detail band of height 0 from dividing by zero below.
    const int detail = std::max(1, layout_.detail.height);
    int row = 0;
    int page = 0;
    // A do-while, so even with no rows there is one page of zero rows and the headers and footers
    // still print. Example: body 15000, frame 1000, report header 2000, detail 300 give room for
    // 40 rows on page 1 and 46 on later pages; 100 rows split as 40, 46, 14.
    do {
        const double room = bodyHeight - frame - (page == 0 ? layout_.reportHeader.height : 0);
        // At least one row per page, so that a design taller than the paper still ends.
        const int fit = std::max(1, int(std::floor(room / detail)));
        const int take = std::min(fit, rows - row);
        pg.firstRow.append(row);
        pg.rowCount.append(take);
        row += take;
        ++page;
    } while (row < rows);
    // The report footer goes under the last row, or on a page of its own when it does not fit.
    if (layout_.reportFooter.height > 0) {
        // page == 1 means there is one page, which the report header shares. Continuing the
        // example: used = 1000 + 14 × 300 = 5200, so a 1000-twip footer fits under the last row.
        const double used = frame + (page == 1 ? layout_.reportHeader.height : 0) + double(pg.rowCount.last()) * detail;
        if (used + layout_.reportFooter.height > bodyHeight) {
            // An empty page: print draws no detail on it, but draws the report footer because it
            // is the last page.
            pg.firstRow.append(rows);
            pg.rowCount.append(0);
            pg.footerOnOwnPage = true;
            ++page;
        }
    }
    pg.pages = page;
    return pg;
}

int Report::pageCount(const QSizeF& printableTwips) const { return paginate(printableTwips.height()).pages; }

QString Report::expand(const QString& text, int page, int pages, const QDateTime& now) const {
    if (!text.contains(QLatin1Char('%'))) return text;
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A % at the very end has no code after it and is copied as is.
        if (c != QLatin1Char('%') || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar code = text.at(i + 1);
        switch (code.unicode()) {
            case 'i': out += title_; break;
            case 'D': out += reportLongDate(now); break;
            case 'T': out += reportLongTime(now); break;
            case 't': out += reportShortTime(now); break;
            case 'p': out += QString::number(page); break;
            case 'P': out += QString::number(pages); break;
            // Skipping the ++i leaves the next character to be read on its own: "%%p" becomes "%"
            // followed by the page number.
            default: out += c; continue;  // not a placeholder: keep the % and read on
        }
        ++i;
    }
    return out;
}

void Report::drawSection(QPainter& p, const ReportSection& s, double top, int page, int pages,
                         const QVector<QVariant>* row, const QDateTime& now) const {
    for (const ReportControl& c : s.controls) {
        // Control lengths are measured from the left margin, so the margin is added here.
        const QRectF r(MarginLeftRight + c.left, top + c.top, c.width, c.height);
        if (c.kind == ReportControlKind::Line) {
            QPen pen(Qt::black);
            pen.setWidthF(RuleWidthTwips);
            pen.setStyle(c.lineStyle == ReportLineStyle::Dotted ? Qt::DotLine : Qt::SolidLine);
            p.setPen(pen);
            // A rule runs along the top edge of its box; the control's height is not used.
            p.drawLine(QPointF(r.left(), r.top()), QPointF(r.left() + c.width, r.top()));
            continue;
        }
        QString text;
        int flags = int(c.alignment) | Qt::AlignTop;
        if (c.kind == ReportControlKind::Label) {
            text = expand(c.text, page, pages, now);
            flags |= Qt::TextWordWrap;
        } else if (row) {
            // An exact column name is tried first; the case-insensitive search runs only when it
            // fails.
            const int col = int(data_.columns.indexOf(c.text, 0));
            if (col < 0) {
                // Columns match without regard to case, as the data layer's names do.
                for (int k = 0; k < data_.columns.size(); ++k)
                    if (data_.columns.at(k).compare(c.text, Qt::CaseInsensitive) == 0) {
                        // A column beyond the end of this row leaves the field empty.
                        if (k < row->size()) text = row->at(k).toString();
                        break;
                    }
            } else if (col < row->size()) {
                text = row->at(col).toString();
            }
        }
        // save and restore keep this control's clip, font and pen from carrying over to the next
        // control; the clip keeps text inside its box.
        p.save();
        p.setClipRect(r);
        if (c.emphasis) p.fillRect(r, TitleBackground);
        p.setFont(reportFont(c.emphasis));
        p.setPen(c.emphasis ? TitleInk : QColor(Qt::black));
        p.drawText(r, flags, text);
        p.restore();
    }
}

bool Report::print(QPrinter& printer) const {
    printer.setPageOrientation(orientation_);
    // Coordinates start at the paper's edge, since the report applies its own margins.
    printer.setFullPage(true);
    QPainter p;
    if (!p.begin(&printer)) return false;
    const double height = printer.pageLayout().fullRectPoints().height() * TwipsPerPoint;
    // Printer dots per inch divided by 1440 twips per inch: at 1200 dpi the scale is 0.833.
    const double scale = printer.resolution() / 1440.0;
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing, false);

    // Taken once, so every page shows the same moment.
    const QDateTime now = printTime_.isValid() ? printTime_ : QDateTime::currentDateTime();
    const double body = height - 2.0 * MarginTopBottom;
    const Pagination pg = paginate(body);
    for (int page = 0; page < pg.pages; ++page) {
        if (page > 0) printer.newPage();
        double y = MarginTopBottom;
        if (page == 0) {
            drawSection(p, layout_.reportHeader, y, 1, pg.pages, nullptr, now);
            y += layout_.reportHeader.height;
        }
        drawSection(p, layout_.pageHeader, y, page + 1, pg.pages, nullptr, now);
        y += layout_.pageHeader.height;
        const int first = pg.firstRow.at(page);
        for (int i = 0; i < pg.rowCount.at(page); ++i) {
            drawSection(p, layout_.detail, y, page + 1, pg.pages, &data_.rows.at(first + i), now);
            y += layout_.detail.height;
        }
        if (page == pg.pages - 1 && layout_.reportFooter.height > 0)
            drawSection(p, layout_.reportFooter, y, page + 1, pg.pages, nullptr, now);
        // Anchored to the bottom of the body whatever number of rows the page holds.
        drawSection(p, layout_.pageFooter, MarginTopBottom + body - layout_.pageFooter.height, page + 1, pg.pages,
                    nullptr, now);
    }
    return p.end();
}

bool Report::printToPdf(const QString& fileName) const {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    // Only the page size is set here; print sets the orientation.
    printer.setPageSize(QPageSize(QPageSize::A4));
    return print(printer);
}
