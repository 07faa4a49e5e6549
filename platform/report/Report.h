#pragma once
// A banded report drawn with QPainter on a printer or a PDF file. The design comes as data
// (ReportLayout); the rows come as a table of values whose columns the fields name. Label captions
// may hold placeholders, replaced at print time: %i the title, %D the date (long form), %T the time
// (long form), %t the time (short form), %p the page number, %P the number of pages.
#include <QDateTime>
#include <QPageLayout>
#include <QSizeF>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "ReportLayout.h"

class QPainter;
class QPrinter;

struct ReportData {
    QStringList columns;
    QVector<QVector<QVariant>> rows;  // [row][column]
};

class Report {
public:
    explicit Report(ReportLayout layout);

    QString Title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    QPageLayout::Orientation Orientation() const { return orientation_; }
    void setOrientation(QPageLayout::Orientation orientation) { orientation_ = orientation; }

    // The caption of a label in a section, both by name (without regard to case). An unknown
    // section or control fails with AppError 3011, as for any object that is not there.
    void setCaption(const QString& section, const QString& control, const QString& caption);
    QString caption(const QString& section, const QString& control) const;

    void setData(ReportData data) { data_ = std::move(data); }
    const ReportData& data() const { return data_; }

    // The moment the placeholders show; when not set, the local clock at print time.
    void setPrintTime(const QDateTime& moment) { printTime_ = moment; }

    // Pages the current data take on a page of that size (twips, margins excluded).
    int pageCount(const QSizeF& printableTwips) const;

    // Prints every page on the printer as it is set up (its page size; the report's orientation).
    // False when the printer cannot be started (no such printer, a file that cannot be written).
    bool print(QPrinter& printer) const;
    // The same into a PDF file, A4.
    bool printToPdf(const QString& fileName) const;

    // Margins around the printable area, in twips.
    static constexpr int MarginLeftRight = 1080;
    static constexpr int MarginTopBottom = 720;

private:
    ReportControl* findControl(const QString& section, const QString& control);
    const ReportControl* findControl(const QString& section, const QString& control) const;
    struct Pagination {
        int pages = 1;
        QVector<int> firstRow;  // per page: index of its first detail row
        QVector<int> rowCount;  // per page: how many detail rows it holds
        bool footerOnOwnPage = false;
    };
    Pagination paginate(double bodyHeight) const;
    void drawSection(QPainter& p, const ReportSection& s, double top, int page, int pages,
                     const QVector<QVariant>* row, const QDateTime& now) const;
    QString expand(const QString& text, int page, int pages, const QDateTime& now) const;

    ReportLayout layout_;
    QString title_;
    QPageLayout::Orientation orientation_ = QPageLayout::Portrait;
    ReportData data_;
    QDateTime printTime_;
};

// The locale's long date, long time (without the zone) and short time, as the placeholders print them.
QString reportLongDate(const QDateTime& d);
QString reportLongTime(const QDateTime& d);
QString reportShortTime(const QDateTime& d);
