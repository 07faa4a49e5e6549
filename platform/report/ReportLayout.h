#pragma once
// The design of a banded report as data: sections from top to bottom, each with its height and
// its controls (labels, fields bound to a column of the data, horizontal rules). Lengths are twips
// measured from the left margin and from the top of the section.
#include <QString>
#include <QVector>
#include <Qt>

enum class ReportControlKind { Label, Field, Line };
enum class ReportLineStyle { Solid, Dotted };

struct ReportControl {
    QString name;
    ReportControlKind kind = ReportControlKind::Label;
    // Label: its caption (placeholders %i %D %T %t %p %P allowed); Field: the column it shows.
    QString text;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    Qt::Alignment alignment = Qt::AlignLeft;
    ReportLineStyle lineStyle = ReportLineStyle::Solid;
    // The control set off from the rest (the title): larger bold type on its own background.
    bool emphasis = false;
};

struct ReportSection {
    QString name;
    int height = 0;
    QVector<ReportControl> controls;
};

// The five bands of a report. The report header opens the first page, the page header and footer
// frame every page, the detail repeats once per data row, the report footer closes the last page.
struct ReportLayout {
    ReportSection reportHeader;
    ReportSection pageHeader;
    ReportSection detail;
    ReportSection pageFooter;
    ReportSection reportFooter;
};
