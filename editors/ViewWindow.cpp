/*
 * Builds the shared frame of a view: a bold title at 1.3 times the normal font size, above a
 * stretch that holds the title at the top. Subclasses add their content below through corpo().
 */
#include "ViewWindow.h"

#include <QLabel>
#include <QVBoxLayout>

ViewWindow::ViewWindow(const QString& name, const QString& caption, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    setWindowTitle(caption);
    setAutoFillBackground(true);
    titolo_ = new QLabel(caption, this);
    titolo_->setObjectName(QStringLiteral("lblTitolo"));
    QFont f = titolo_->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    titolo_->setFont(f);
    box_ = new QVBoxLayout(this);
    box_->addWidget(titolo_);
    box_->addStretch(1);
}

QVBoxLayout* ViewWindow::corpo() {
    if (vuota_) {
        // Before the first call, box_ holds only the title and the stretch, so takeAt(count - 1)
        // removes the stretch. Later calls leave the view's own widgets alone.
        delete box_->takeAt(box_->count() - 1);
        vuota_ = false;
    }
    return box_;
}

void ViewWindow::setTitolo(const QString& text) { titolo_->setText(text); }
