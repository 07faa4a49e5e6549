/*
 * Hosts the main tree in a single-column QTreeWidget pinned at the top left. On each resize the
 * tree's height follows the host's height less 120 in Twips units, and its width is not touched
 * here.
 */
#include "frmAlbero.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "Twips.h"

frmAlbero::frmAlbero(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmAlbero"));
    tv = new QTreeWidget(this);
    tv->setObjectName(QStringLiteral("tv"));
    tv->setHeaderHidden(true);
    tv->setColumnCount(1);
    tv->setRootIsDecorated(true);
    tv->setUniformRowHeights(true);
    tv->setIconSize(QSize(16, 16));
    tv->move(0, 0);
}

void frmAlbero::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int inner = Twips::fromPixels(height());
    // A host of 120 Twips or less leaves the tree's height as it was rather than setting a
    // negative one.
    if (inner > 120) tv->resize(tv->width(), Twips::toPixels(inner - 120));
}
