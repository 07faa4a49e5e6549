#pragma once
// The library's log window: a list with the columns "Data" and "Log" between a tool bar and a status
// bar. The close box hides it; a close by code destroys it.

#include <QWidget>

#include "KvUtility.h"

class QAction;
class QStatusBar;
class QToolBar;
class QTreeWidget;

class KVUTIL_EXPORT frmLog : public QWidget {
    Q_OBJECT
public:
    explicit frmLog(QWidget* parent = nullptr);

    // The list the entries go to (objectName "lvLog").
    QTreeWidget* lvLog() const { return list_; }

    static QString caption() { return QStringLiteral("Finestra di Log"); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void placeList();

    QToolBar* toolBar_;
    QTreeWidget* list_;
    QStatusBar* statusBar_;
};
