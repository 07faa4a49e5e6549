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
    auto* box = new QVBoxLayout(this);
    box->addWidget(titolo_);
    box->addStretch(1);
}

void ViewWindow::setTitolo(const QString& text) { titolo_->setText(text); }
