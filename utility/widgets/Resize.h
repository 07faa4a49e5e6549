#pragma once
// Scales the controls of a form in proportion to the form's inner size. The first measurement is the
// reference and every later pass scales from it, so repeated resizing never drifts. For forms whose
// controls are placed by position (no layout).
//
// Controls are the form's child widgets in creation order, and the children of plain containers
// (QWidget, QFrame, QGroupBox) among them, recursively. A control's text property "Tag" chooses what
// follows the form: "@" and the letters L, T, W, H (Left, Top, Width, Height; for a line its end
// points X1, Y1, X2, Y2) in any order, commas ignored, case ignored; a lone "@" scales nothing. An
// empty tag, or one not starting with "@", scales all four. A line is a widget with the properties
// X1, Y1, X2, Y2. Lengths are pixels.

#include <QPointer>
#include <QWidget>
#include <vector>

#include "KvUtility.h"

class KVUTIL_EXPORT Resize {
public:
    Resize() = default;
    ~Resize();
    Resize(const Resize&) = delete;
    Resize& operator=(const Resize&) = delete;

    QWidget* SourceForm() const { return form_; }
    // Anything that is not a form (a top-level widget) is ignored. Does not measure.
    void setSourceForm(QObject* form);

    // Takes the form's current state as the reference.
    void ReInitialise();
    // Sizes and centres the form to Percent per cent of its screen, then scales its controls.
    void SizeFormToScreen(quint8 Percent = 100);
    // Scales the controls to the form's current inner size; the first call only takes the reference.
    void ResizeControls();

    static constexpr const char* TagProperty = "Tag";

private:
    struct Record {
        QPointer<QWidget> control;
        bool line = false;
        qint32 measure[4] = {0, 0, 0, 0};  // Left, Top, Width, Height, or X1, Y1, X2, Y2
    };

    void measure();

    QPointer<QWidget> form_;
    bool needsMeasuring_ = true;
    qint32 referenceWidth_ = 0;
    qint32 referenceHeight_ = 0;
    std::vector<Record> table_;
};
