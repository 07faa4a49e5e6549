#pragma once
// View window "Tag" of one tag; its content comes with its own work.
#include <QPointer>

#include "Tag.h"
#include "ViewWindow.h"

class frmVisualizzaTag : public ViewWindow {
    Q_OBJECT
public:
    explicit frmVisualizzaTag(QWidget* parent = nullptr) : ViewWindow(QStringLiteral("frmVisualizzaTag"), QStringLiteral("Tag"), parent) {}
    // Shows the given tag.
    Q_INVOKABLE void AggiornaForm(Tag* tag) {
        tag_ = tag;
        if (tag) setTitolo(QStringLiteral("Tag - ") + tag->Nome());
    }
    Tag* tag() const { return tag_; }

private:
    QPointer<Tag> tag_;
};
