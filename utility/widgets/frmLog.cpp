#include "frmLog.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>

#include "KvLV.h"
#include "KvLog.h"

namespace {
constexpr int TwipsPerPixel = 15;
constexpr int px(int twips) { return twips / TwipsPerPixel; }
}  // namespace

frmLog::frmLog(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(caption());
    // The smallest size the window takes: 3000 twips each way.
    setMinimumSize(px(3000), px(3000));

    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("tbLog"));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar_->setIconSize(QSize(16, 16));
    QAction* esci = toolBar_->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Esci"));
    esci->setObjectName(QStringLiteral("Esci"));
    esci->setToolTip(QStringLiteral("Chiude l'applicazione"));
    QAction* elimina = toolBar_->addAction(style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Elimina"));
    elimina->setObjectName(QStringLiteral("Elimina"));
    elimina->setToolTip(QStringLiteral("Elimina l'oggetto selezionato"));

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("lvLog"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setHeaderLabels({QStringLiteral("Data"), QStringLiteral("Log")});
    // The date column fits a date of two-digit day and month at the late end of a day.
    const QString widest = KvLog::generalDate(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)));
    list_->setColumnWidth(0, list_->fontMetrics().horizontalAdvance(widest) + px(300));

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("sbLog"));
    statusBar_->setSizeGripEnabled(true);

    connect(esci, &QAction::triggered, this, &QWidget::hide);
    connect(elimina, &QAction::triggered, list_, &QTreeWidget::clear);

    // Headers start with the button look of a report list; the log window makes them flat.
    list_->header()->setSectionsClickable(true);
    KvLV::FlatHeaders(list_);
    KvLV::SetHeaderFontStyle(list_, true, false, false, false);

    resize(px(10000), px(7000));
    placeList();
}

void frmLog::placeList() {
    const int toolHeight = toolBar_->sizeHint().height();
    const int statusHeight = statusBar_->sizeHint().height();
    toolBar_->setGeometry(0, 0, width(), toolHeight);
    statusBar_->setGeometry(0, height() - statusHeight, width(), statusHeight);
    // The list keeps its place below the tool bar; it takes the inner size less 60 twips and the bars.
    const int margin = px(60);
    list_->setGeometry(margin / 2, toolHeight + margin / 2, std::max(0, width() - margin),
                       std::max(0, height() - margin - toolHeight - statusHeight));
}

void frmLog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeList();
}

void frmLog::closeEvent(QCloseEvent* event) {
    if (event->spontaneous()) {
        // The close box only hides the window; its rows stay for the next Mostra.
        event->ignore();
        hide();
        return;
    }
    event->accept();
    deleteLater();
}
