#pragma once
// Pieces shared by the list windows of categories, units, pages and schedules: the keyed list in
// report form (rows keyed "K" & ID, layout kept through the helpers of modUtilityFile), the window
// adapter for the layout helpers, the strict reading of a row key, and what the editors ask of the
// main window when it may be missing (tests without a main window).
#include <QTreeWidget>
#include <QWidget>
#include <functional>

#include "LayoutList.h"
#include "LayoutWindow.h"

class Ini;
class QPushButton;
class QTreeWidgetItem;

namespace EditorTwips {
inline constexpr int PerPixel = 15;
int toPixels(double twips);
int fromPixels(int pixels);
}  // namespace EditorTwips

// Configuration editing unlocked (false without a main window).
bool editorModificheAbilitate();
// The configuration file of the main window, or a settings object on no file (reads give the
// defaults, writes go nowhere).
Ini& editorIni();

// The ID of a list row key: the prefix ("K", or "Sche" for schedules) followed by a whole number
// that fits 32 bits. Anything else is refused with a type-mismatch AppError (13) before it can
// reach a statement.
qint32 IDRiga(const QString& key, const QString& prefix = QStringLiteral("K"));

// The node of the main tree with that key, or null (also without a main window).
QTreeWidgetItem* nodoAlbero(const QString& key);
// Key of the main tree's selected node, empty when none.
QString chiaveNodoSelezionato();

// Runs a handler at the boundary of an event: an AppError becomes the standard error box of the
// procedure, anything else a generic one. Nothing escapes.
void eseguiGestore(const QString& procedure, const std::function<void()>& handler);

// A list in report form whose rows carry a key (Qt::UserRole of column 0). Sorting, when on, is by
// the sort column and order that the layout helpers keep; a click on a header sorts by it
// (OrdinaListView).
class KeyedList : public QTreeWidget, public LayoutList {
    Q_OBJECT
public:
    KeyedList(const QString& name, const QStringList& headers, bool sorted, QWidget* parent = nullptr);

    QTreeWidgetItem* addRow(const QString& key, const QStringList& texts);
    QTreeWidgetItem* row(const QString& key) const;
    // 1-based position in the order shown, null when out of range.
    QTreeWidgetItem* rowAt(int position) const;
    int rowCount() const { return topLevelItemCount(); }
    // The selected row (the current one, when selected), or null.
    QTreeWidgetItem* selectedRow() const;
    QString selectedKey() const;
    // 1-based position of the selected row, 0 when none.
    int selectedPosition() const;
    // Selects the row; false when the list has no row with that key.
    bool selectKey(const QString& key);
    void selectRow(QTreeWidgetItem* item);
    static QString keyOf(const QTreeWidgetItem* item);
    // Sorts by the sort column and order (sorted lists only).
    void applySort();

    // LayoutList
    QString Name() const override { return objectName(); }
    int ColumnCount() const override { return columnCount(); }
    double ColumnWidth(int column) const override;
    void setColumnWidth(int column, double twips) override;
    int SortKey() const override { return sortKey_; }
    void setSortKey(int column) override;
    int SortOrder() const override { return sortOrder_; }
    void setSortOrder(int order) override;

private:
    bool sorted_;
    int sortKey_ = 0;
    int sortOrder_ = 0;
};

// A widget seen by the layout helpers: its name and its size and position in twips.
class WidgetLayout : public LayoutWindow {
public:
    explicit WidgetLayout(QWidget* widget) : w_(widget) {}
    QString Name() const override { return w_->objectName(); }
    int Width() const override;
    int Height() const override;
    int Left() const override;
    int Top() const override;
    void setWidth(int twips) override;
    void setHeight(int twips) override;
    void setLeft(int twips) override;
    void setTop(int twips) override;
    bool isMinimized() const override { return w_->isMinimized(); }

private:
    QWidget* w_;
};

// A plain area whose children are placed by a function at each resize (the windows follow their
// layout rules in twips rather than Qt layouts).
class LayoutArea : public QWidget {
    Q_OBJECT
public:
    explicit LayoutArea(QWidget* parent = nullptr) : QWidget(parent) {}
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// Sizes to its header and rows each column whose width the settings do not hold yet (a list's
// first opening): the keys keyPrefix followed by the column number from 1, in the settings'
// current section. Columns with a stored width keep it.
void adattaColonneSenzaLarghezza(QTreeView* list, const Ini& settings, const QString& keyPrefix);

// At each click the button runs `handler` as the procedure "<button name>_Click" (eseguiGestore).
void collegaClick(QPushButton* button, std::function<void()> handler);

// The button bar "pic" at the bottom of a list window: buttons from left to right.
namespace ButtonBar {
inline constexpr int HeightTwips = 570;
QWidget* create(QWidget* parent);
QPushButton* add(QWidget* bar, const QString& name, const QString& text);
// The same, its click running `handler` (collegaClick).
QPushButton* add(QWidget* bar, const QString& name, const QString& text, std::function<void()> handler);
// Places the bar across the foot of `area` and returns the height left for the lists above it: the
// area less a margin of 60 twips above and below them, and less the bar while editing is unlocked
// and the bar shows.
int place(QWidget* bar, QWidget* area);
}  // namespace ButtonBar

// Closes a list window: the modal host it sits in, or the view itself (hidden; the main window
// still owns it).
void chiudiFinestra(QWidget* window);
