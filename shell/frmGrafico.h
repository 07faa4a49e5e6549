#pragma once
// View window "Grafico" of one tag; its content comes with its own work.
#include <QPointer>

#include "Tag.h"
#include "ViewWindow.h"

class frmGrafico : public ViewWindow {
    Q_OBJECT
public:
    explicit frmGrafico(QWidget* parent = nullptr) : ViewWindow(QStringLiteral("frmGrafico"), QStringLiteral("Grafico"), parent) {}
    // Shows the given tag.
    Q_INVOKABLE void AggiornaForm(Tag* tag) {
        tag_ = tag;
        if (tag) setTitolo(QStringLiteral("Grafico - ") + tag->Nome());
    }
    Tag* tag() const { return tag_; }

private:
    QPointer<Tag> tag_;
};
