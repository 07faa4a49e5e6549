/*
 * Finds the header of a tree or table view and works on it: the header's font, whether its
 * sections are clickable, and how many rows of the first row's height fit in the viewport.
 */
#include "KvLV.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTreeView>

namespace {
QHeaderView* headerOf(QObject* lv) {
    if (auto* tree = qobject_cast<QTreeView*>(lv)) return tree->header();
    if (auto* table = qobject_cast<QTableView*>(lv)) return table->horizontalHeader();
    return nullptr;
}

// Height of one row: the first row's when there is one, else that of a one-line text row.
int rowHeight(QAbstractItemView* view) {
    if (auto* table = qobject_cast<QTableView*>(view)) {
        if (view->model() && view->model()->rowCount() > 0) return table->rowHeight(0);
        return table->verticalHeader()->defaultSectionSize();
    }
    if (view->model() && view->model()->rowCount() > 0) {
        const int h = view->visualRect(view->model()->index(0, 0)).height();
        if (h > 0) return h;
    }
    // Without a usable row, the style is asked for the size of an item showing one line of text in
    // the view's font.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("Xy");
    option.font = view->font();
    option.fontMetrics = view->fontMetrics();
    return view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view).height();
}
}  // namespace

void KvLV::SetHeaderFontStyle(QObject* lv, bool Bold, bool Italic, bool Underline, bool StrikeOut) {
    QHeaderView* header = headerOf(lv);
    if (!header) return;
    QFont font = header->font();
    font.setWeight(Bold ? QFont::Bold : QFont::Normal);
    font.setItalic(Italic);
    font.setUnderline(Underline);
    font.setStrikeOut(StrikeOut);
    header->setFont(font);
}

void KvLV::FlatHeaders(QObject* lv) {
    QHeaderView* header = headerOf(lv);
    if (!header) return;
    // Flips the current state, so each call undoes the last; the viewport repaint shows the new
    // look at once.
    header->setSectionsClickable(!header->sectionsClickable());
    header->viewport()->update();
}

qint32 KvLV::RigheVisibili(QObject* lv) {
    if (!headerOf(lv)) return 0;
    auto* view = qobject_cast<QAbstractItemView*>(lv);
    const int h = rowHeight(view);
    if (h <= 0) return 0;
    // Integer division keeps only whole rows: a 205-pixel viewport with 20-pixel rows gives 10.
    return view->viewport()->height() / h;
}
