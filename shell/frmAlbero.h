#pragma once
// The tree host on the left of the main window: holds the main tree tv. The main window builds
// the tree and handles it.
#include <QWidget>

class QTreeWidget;

class frmAlbero : public QWidget {
    Q_OBJECT
public:
    explicit frmAlbero(QWidget* parent = nullptr);

    QTreeWidget* tv;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
