#pragma once
// Keeps the only column of a tree without a header as wide as its longest shown row, or as the
// viewport when that is wider: long item IDs scroll sideways instead of being cut with "...".
// The rows are measured once, on the turn of the event loop after a change (rows added, removed
// or renamed, a node expanded or collapsed, the view resized), never at each row added, and not
// while the tree is hidden.

#include <QObject>
#include <QPointer>

class QTreeView;

class TreeColumnFit final : public QObject {
    Q_OBJECT
public:
    // The object lives as a child of the tree.
    static TreeColumnFit* install(QTreeView* tree);

    // Measures now (also while hidden).
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TreeColumnFit(QTreeView* tree);
    void schedule();

    QPointer<QTreeView> tree_;
    const QObject* viewport_ = nullptr;
    bool pending_ = false;
};
