#include "TreeColumnFit.h"

#include <QEvent>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>

TreeColumnFit* TreeColumnFit::install(QTreeView* tree) { return new TreeColumnFit(tree); }

TreeColumnFit::TreeColumnFit(QTreeView* tree) : QObject(tree), tree_(tree) {
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Every shown row counts, not only a sample around the visible ones.
    header->setResizeContentsPrecision(-1);
    tree->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport_ = tree->viewport();
    tree->installEventFilter(this);
    tree->viewport()->installEventFilter(this);
    connect(tree, &QTreeView::expanded, this, &TreeColumnFit::schedule);
    connect(tree, &QTreeView::collapsed, this, &TreeColumnFit::schedule);
    if (QAbstractItemModel* model = tree->model()) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &TreeColumnFit::schedule);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &TreeColumnFit::schedule);
        connect(model, &QAbstractItemModel::modelReset, this, &TreeColumnFit::schedule);
        connect(model, &QAbstractItemModel::layoutChanged, this, &TreeColumnFit::schedule);
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                    // A new state image keeps the width; a new text may not.
                    if (roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::FontRole)) schedule();
                });
    }
    schedule();
}

void TreeColumnFit::schedule() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pending_ = false;
            if (tree_ && tree_->isVisible()) fit();
        },
        Qt::QueuedConnection);
}

void TreeColumnFit::fit() {
    if (!tree_) return;
    QHeaderView* header = tree_->header();
    if (header->count() == 0) return;
    const QAbstractItemView* view = tree_;  // the tree's own measure, reached through its public base
    const int width = std::max(view->sizeHintForColumn(0), tree_->viewport()->width());
    if (header->sectionSize(0) != width) header->resizeSection(0, width);
}

bool TreeColumnFit::eventFilter(QObject* watched, QEvent* event) {
    // Only the plain pointers are compared here: the viewport also sends events while the tree is
    // being destroyed, when the tree is no longer a tree view.
    switch (event->type()) {
        case QEvent::Resize:
            if (watched == viewport_) schedule();
            break;
        case QEvent::Show:
        case QEvent::FontChange:
            if (watched == parent()) schedule();
            break;
        default: break;
    }
    return false;
}
