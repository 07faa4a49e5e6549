/*
 * Support shared by the list editors. It covers conversions between twips and pixels, access to
 * the main window's tree and settings through the main-window link, a handler runner that reports
 * failures, a keyed list widget, twip-based geometry and a button bar at the foot of an area.
 * KeyedList stores each row's key in column 0's UserRole data, the same place where nodoAlbero and
 * chiaveNodoSelezionato read the main tree's keys. The positions it reports are 1-based, and 0
 * means none. The sort is reapplied from sortKey_ and sortOrder_ whenever either changes or a
 * header is clicked.
 */
#include "ListSupport.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidgetItemIterator>
#include <cmath>
#include <exception>

#include "AppError.h"
#include "Ini.h"
#include "MainWindowLink.h"
#include "MessageService.h"
#include "modUtilityFile.h"

namespace EditorTwips {
// Rounds to the nearest pixel; fromPixels multiplies back, so a round trip need not return the
// same twips.
int toPixels(double twips) { return int(std::lround(twips / PerPixel)); }
int fromPixels(int pixels) { return pixels * PerPixel; }
}  // namespace EditorTwips

// False when there is no main-window link, so editing counts as disabled without one.
bool editorModificheAbilitate() {
    MainWindowLink* link = mainWindowLink();
    return link && link->ModificheAbilitate();
}

// Without a link, a static Ini is returned, and its file is set to an empty name again on every
// such call.
Ini& editorIni() {
    if (MainWindowLink* link = mainWindowLink()) return link->oIniConfigurazione();
    static Ini none;
    none.setFile(QString());
    return none;
}

qint32 IDRiga(const QString& key, const QString& prefix) {
    // anchoredPattern means the whole rest of the key must be 1 to 10 digits.
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,10}")));
    // An empty prefix, or a key that does not start with it, matches nothing and throws. Example:
    // IDRiga("K42", "K") gives 42, while "K", "Kx" and "K99999999999" throw.
    const bool prefixed = key.startsWith(prefix) && !prefix.isEmpty();
    const auto match = digits.match(prefixed ? key.mid(prefix.size()) : QString());
    bool ok = false;
    const qlonglong id = match.hasMatch() ? match.captured(0).toLongLong(&ok) : 0;
    // Ten digits can exceed qint32, hence the check after parsing: "K4000000000" throws too.
    if (!ok || id > std::numeric_limits<qint32>::max())
        throw AppError(AppError::TypeMismatch, QStringLiteral("Chiave di riga non valida: '%1'").arg(key));
    return qint32(id);
}

QTreeWidgetItem* nodoAlbero(const QString& key) {
    MainWindowLink* link = mainWindowLink();
    QTreeWidget* tree = link ? link->tv() : nullptr;
    if (!tree) return nullptr;
    // Walks every node of the tree and returns the first whose key matches; the result is null
    // without a link or tree.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == key) return *it;
    return nullptr;
}

QString chiaveNodoSelezionato() {
    MainWindowLink* link = mainWindowLink();
    QTreeWidget* tree = link ? link->tv() : nullptr;
    QTreeWidgetItem* node = tree ? tree->currentItem() : nullptr;
    // Empty string when there is no tree or no current item.
    return node ? node->data(0, Qt::UserRole).toString() : QString();
}

// Like guarded, but unknown failures are reported with InvalidProcedureCall, and nothing tells the
// caller that a failure happened.
void eseguiGestore(const QString& procedure, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const AppError& e) {
        showStandardError(procedure, e);
    } catch (const std::exception& e) {
        showStandardError(procedure, AppError::InvalidProcedureCall, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showStandardError(procedure, AppError::InvalidProcedureCall, QStringLiteral("Errore sconosciuto"));
    }
}

// ---------------------------------------------------------------- KeyedList

KeyedList::KeyedList(const QString& name, const QStringList& headers, bool sorted, QWidget* parent)
    : QTreeWidget(parent), sorted_(sorted) {
    setObjectName(name);
    setColumnCount(int(headers.size()));
    setHeaderLabels(headers);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    // Every column starts 1500 twips wide.
    for (int i = 0; i < columnCount(); ++i) QTreeWidget::setColumnWidth(i, EditorTwips::toPixels(1500));
    if (sorted_) {
        header()->setSortIndicatorShown(true);
        // After OrdinaListView has handled the click, applySort re-sorts from whatever sortKey_
        // and sortOrder_ then hold.
        connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
            OrdinaListView(*this, column);
            applySort();
        });
        // Sorts once at construction, so the indicator and the order agree from the start.
        applySort();
    }
}

QTreeWidgetItem* KeyedList::addRow(const QString& key, const QStringList& texts) {
    // Rows are appended as top-level items owned by the list, with the key in column 0's UserRole.
    auto* item = new QTreeWidgetItem(this, texts);
    item->setData(0, Qt::UserRole, key);
    return item;
}

QTreeWidgetItem* KeyedList::row(const QString& key) const {
    // Linear scan of the top-level rows; when keys repeat, the first row with the key wins.
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (keyOf(topLevelItem(i)) == key) return topLevelItem(i);
    return nullptr;
}

QTreeWidgetItem* KeyedList::rowAt(int position) const {
    // Positions are 1-based: 1 is the first row, and 0 or a position past the end gives null.
    if (position < 1 || position > topLevelItemCount()) return nullptr;
    return topLevelItem(position - 1);
}

QTreeWidgetItem* KeyedList::selectedRow() const {
    QTreeWidgetItem* item = currentItem();
    // The current item counts only while it is also selected, so a current but deselected row
    // gives null.
    return item && item->isSelected() ? item : nullptr;
}

QString KeyedList::selectedKey() const { return keyOf(selectedRow()); }

int KeyedList::selectedPosition() const {
    QTreeWidgetItem* item = selectedRow();
    // 1-based, and 0 when nothing is selected.
    return item ? indexOfTopLevelItem(item) + 1 : 0;
}

bool KeyedList::selectKey(const QString& key) {
    QTreeWidgetItem* item = row(key);
    if (!item) return false;
    selectRow(item);
    return true;
}

void KeyedList::selectRow(QTreeWidgetItem* item) {
    // Null is ignored; otherwise the row becomes current, is selected and is scrolled into view.
    if (!item) return;
    setCurrentItem(item);
    item->setSelected(true);
    scrollToItem(item);
}

QString KeyedList::keyOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

void KeyedList::applySort() {
    if (!sorted_) return;
    // A sort key outside the columns falls back to column 0; sortOrder_ 1 is descending and
    // anything else ascending.
    const int column = (sortKey_ >= 0 && sortKey_ < columnCount()) ? sortKey_ : 0;
    const Qt::SortOrder order = sortOrder_ == 1 ? Qt::DescendingOrder : Qt::AscendingOrder;
    header()->setSortIndicator(column, order);
    sortItems(column, order);
}

// Widths are exposed in twips; setColumnWidth clamps a negative pixel width to 0.
double KeyedList::ColumnWidth(int column) const { return EditorTwips::fromPixels(columnWidth(column)); }

void KeyedList::setColumnWidth(int column, double twips) {
    QTreeWidget::setColumnWidth(column, std::max(0, EditorTwips::toPixels(twips)));
}

void KeyedList::setSortKey(int column) {
    sortKey_ = column;
    applySort();
}

void KeyedList::setSortOrder(int order) {
    // Any value other than 1 is stored as 0, which means ascending.
    sortOrder_ = order == 1 ? 1 : 0;
    applySort();
}

// ---------------------------------------------------------------- WidgetLayout

int WidgetLayout::Width() const { return EditorTwips::fromPixels(w_->width()); }
// Geometry is read and written in twips; each setter changes one coordinate and leaves the other
// as it is in pixels.
int WidgetLayout::Height() const { return EditorTwips::fromPixels(w_->height()); }
int WidgetLayout::Left() const { return EditorTwips::fromPixels(w_->x()); }
int WidgetLayout::Top() const { return EditorTwips::fromPixels(w_->y()); }
void WidgetLayout::setWidth(int twips) { w_->resize(EditorTwips::toPixels(twips), w_->height()); }
void WidgetLayout::setHeight(int twips) { w_->resize(w_->width(), EditorTwips::toPixels(twips)); }
void WidgetLayout::setLeft(int twips) { w_->move(EditorTwips::toPixels(twips), w_->y()); }
void WidgetLayout::setTop(int twips) { w_->move(w_->x(), EditorTwips::toPixels(twips)); }

// ---------------------------------------------------------------- LayoutArea, ButtonBar

void LayoutArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // onResize, when set, runs after the base handling, so it sees the new size.
    if (onResize) onResize();
}

QWidget* ButtonBar::create(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("pic"));
    // The trailing stretch keeps the buttons right-aligned, and add inserts each button before it.
    auto* box = new QHBoxLayout(bar);
    box->setContentsMargins(4, 4, 4, 4);
    box->addStretch(1);
    bar->resize(bar->width(), EditorTwips::toPixels(HeightTwips));
    return bar;
}

QPushButton* ButtonBar::add(QWidget* bar, const QString& name, const QString& text) {
    auto* button = new QPushButton(text, bar);
    button->setObjectName(name);
    // With autoDefault off, Enter in a dialog does not press this button.
    button->setAutoDefault(false);
    auto* box = static_cast<QHBoxLayout*>(bar->layout());
    // count() - 1 is the stretch's index, so the buttons appear left to right in the order they
    // are added.
    box->insertWidget(box->count() - 1, button);
    return button;
}

QPushButton* ButtonBar::add(QWidget* bar, const QString& name, const QString& text, std::function<void()> handler) {
    QPushButton* button = add(bar, name, text);
    collegaClick(button, std::move(handler));
    return button;
}

int ButtonBar::place(QWidget* bar, QWidget* area) {
    using EditorTwips::toPixels;
    const int barHeight = toPixels(HeightTwips);
    // The bar takes space only when editing is enabled and the bar is not hidden.
    const bool shown = editorModificheAbilitate() && !bar->isHidden();
    // The bar always sits across the bottom of the area, barHeight tall, even when it does not
    // count.
    bar->setGeometry(0, area->height() - barHeight, area->width(), barHeight);
    // The height left for content is the area height minus 120 twips and minus the bar when it is
    // shown, never below 0.
    return std::max(0, area->height() - toPixels(120) - (shown ? barHeight : 0));
}

void adattaColonneSenzaLarghezza(QTreeView* list, const Ini& settings, const QString& keyPrefix) {
    // Setting keys are 1-based, so column 0 reads keyPrefix + "1"; columns whose setting is blank
    // are sized to their contents.
    const int n = list->model() ? list->model()->columnCount() : 0;
    for (int i = 0; i < n; ++i)
        if (settings.LeggiChiave(keyPrefix + QString::number(i + 1)).trimmed().isEmpty())
            list->resizeColumnToContents(i);
}

void collegaClick(QPushButton* button, std::function<void()> handler) {
    // The procedure name is taken when connecting, so a later change of the button's name does not
    // show in error reports.
    QObject::connect(button, &QPushButton::clicked, button,
                     [procedure = button->objectName() + QStringLiteral("_Click"), handler = std::move(handler)] {
                         eseguiGestore(procedure, handler);
                     });
}

void chiudiFinestra(QWidget* window) {
    // A window hosted in a QDialog closes that dialog, so the whole host goes; otherwise the
    // window itself is closed.
    if (auto* host = qobject_cast<QDialog*>(window->parentWidget()))
        host->close();
    else
        window->close();
}
