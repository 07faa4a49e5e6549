#pragma once
// A double click on a tree's empty area, beside or below its nodes. The tree reports double clicks
// on its nodes itself (itemDoubleClicked); the browsers raise their event for the node clicked last
// on the empty area too, watching the tree's viewport.

#include <QMouseEvent>
#include <QTreeWidget>

inline bool doppioClicSulVuoto(const QTreeWidget* tree, const QObject* watched, const QEvent* event) {
    return event->type() == QEvent::MouseButtonDblClick && tree && watched == tree->viewport() &&
           !tree->itemAt(static_cast<const QMouseEvent*>(event)->position().toPoint());
}
