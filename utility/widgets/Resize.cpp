/*
 * Records each control's position and size, or a line's end points, along with the form's size,
 * and later rescales the controls from that record. collectControls walks the widget tree, and
 * measure fills the table and takes the reference size. ResizeControls multiplies each recorded
 * measure by the ratio of the current size to the reference size. setSourceForm only marks the
 * table stale, so the first ResizeControls or SizeFormToScreen call does the measuring.
 */
#include "Resize.h"

#include <QGroupBox>
#include <QScreen>
#include <array>
#include <cmath>

namespace {
const char* const LineProperty[4] = {"X1", "Y1", "X2", "Y2"};

bool isLine(const QWidget* w) { return w->property("X1").isValid(); }

bool isContainer(const QWidget* w) {
    const QMetaObject* m = w->metaObject();
    // Matching the exact meta-object means subclasses of QWidget and QFrame, such as a QLabel, are
    // not entered, while any QGroupBox is.
    return m == &QWidget::staticMetaObject || m == &QFrame::staticMetaObject || qobject_cast<const QGroupBox*>(w);
}

void collectControls(QWidget* parent, std::vector<QWidget*>& out) {
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // Child windows parented to the form are skipped together with their children.
        if (!w || w->isWindow()) continue;
        out.push_back(w);
        if (isContainer(w) && !isLine(w)) collectControls(w, out);
    }
}

// Which of the four measures a tag selects.
std::array<bool, 4> selectedMeasures(const QVariant& tag) {
    const QString text = tag.toString().toUpper();
    if (!text.startsWith(u'@')) return {true, true, true, true};
    // Each letter is only tested for presence, so repeated letters and other characters change
    // nothing.
    return {text.contains(u'L'), text.contains(u'T'), text.contains(u'W'), text.contains(u'H')};
}

qint32 readLineMeasure(const QWidget* w, int i) {
    bool ok = false;
    const double v = w->property(LineProperty[i]).toDouble(&ok);
    // A missing, non-numeric or infinite value reads as 0.
    return ok && std::isfinite(v) ? qint32(std::lround(v)) : 0;
}

// Holds the form's painting while the controls move, and releases it on every way out.
class UpdatesHeld {
public:
    explicit UpdatesHeld(QWidget* w) : w_(w), wasEnabled_(w->updatesEnabled()) { w_->setUpdatesEnabled(false); }
    ~UpdatesHeld() {
        // Painting is turned back on only if it was on before, and not at all once the form is
        // gone.
        if (w_ && wasEnabled_) w_->setUpdatesEnabled(true);
    }
    UpdatesHeld(const UpdatesHeld&) = delete;
    UpdatesHeld& operator=(const UpdatesHeld&) = delete;

private:
    QPointer<QWidget> w_;
    bool wasEnabled_;
};
}  // namespace

Resize::~Resize() = default;

void Resize::setSourceForm(QObject* form) {
    auto* w = qobject_cast<QWidget*>(form);
    if (!w || !w->isWindow()) return;
    form_ = w;
    // A new form is measured on first use, not here.
    if (!table_.empty() || !needsMeasuring_) {
        table_.clear();
        needsMeasuring_ = true;
    }
}

void Resize::ReInitialise() {
    if (form_) measure();
}

void Resize::measure() {
    referenceWidth_ = form_->width();
    referenceHeight_ = form_->height();
    table_.clear();
    std::vector<QWidget*> controls;
    collectControls(form_, controls);
    for (QWidget* w : controls) {
        Record r;
        r.control = w;
        r.line = isLine(w);
        if (r.line) {
            for (int i = 0; i < 4; ++i) r.measure[i] = readLineMeasure(w, i);
        } else {
            const QRect g = w->geometry();
            r.measure[0] = g.x();
            r.measure[1] = g.y();
            r.measure[2] = g.width();
            r.measure[3] = g.height();
        }
        table_.push_back(r);
    }
    needsMeasuring_ = false;
}

void Resize::ResizeControls() {
    if (!form_ || form_->isMinimized()) return;
    std::vector<QWidget*> controls;
    collectControls(form_, controls);
    // A form without controls is neither measured nor scaled.
    if (controls.empty()) return;
    if (needsMeasuring_) {
        measure();
        return;
    }
    // A form measured with an empty inner area has no usable factor.
    if (referenceWidth_ <= 0 || referenceHeight_ <= 0) return;

    UpdatesHeld held(form_);
    // Example: with a reference of 400 x 300 and a form now 800 x 450, fx = 2 and fy = 1.5. A Left
    // of 10 becomes 20 and a Height of 20 becomes 30.
    const double fy = double(form_->height()) / referenceHeight_;
    const double fx = double(form_->width()) / referenceWidth_;
    const double factor[4] = {fx, fy, fx, fy};
    for (const Record& r : table_) {
        QWidget* w = r.control;
        if (!w) continue;  // the control is gone
        const std::array<bool, 4> selected = selectedMeasures(w->property(TagProperty));
        qint32 value[4];
        for (int i = 0; i < 4; ++i) value[i] = qint32(std::lround(r.measure[i] * factor[i]));
        if (r.line) {
            for (int i = 0; i < 4; ++i) {
                if (selected[i]) w->setProperty(LineProperty[i], value[i]);
            }
            continue;
        }
        // In the order Left, Top, Width, Height, each on its own.
        if (selected[0]) w->move(value[0], w->y());
        if (selected[1]) w->move(w->x(), value[1]);
        if (selected[2]) w->resize(value[2], w->height());
        if (selected[3]) w->resize(w->width(), value[3]);
    }
}

void Resize::SizeFormToScreen(quint8 Percent) {
    if (!form_ || form_->isMinimized()) return;
    if (needsMeasuring_) measure();
    QScreen* screen = form_->screen();
    if (!screen) return;
    const QRect area = screen->geometry();
    // Example: 50 per cent of a 1920 x 1080 screen is 960 x 540, placed 480, 270 from the screen's
    // corner. The product is taken in 64 bits.
    const int height = int(qint64(Percent) * area.height() / 100);
    const int width = int(qint64(Percent) * area.width() / 100);
    // The outer size is the share of the screen; the frame (when the window has one) comes off it.
    const QSize frame = form_->frameGeometry().size() - form_->size();
    form_->move(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2);
    // A frame larger than the share gives a size of 0, not a negative one.
    form_->resize(std::max(0, width - frame.width()), std::max(0, height - frame.height()));
    // Scaling comes after the resize, so the factors use the new inner size.
    ResizeControls();
}
