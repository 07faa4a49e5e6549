/*
 * Exercises Resize, which records a form's size and its controls' geometry as a reference and, on
 * each ResizeControls, sets every control from that reference, scaled by the ratio of the form's
 * current size to the reference size. A tag starting with '@' limits which of left, top, width and
 * height follow; other tags and no tag scale all four. Because every size is worked out from the
 * reference, a return to the reference size restores the exact values. Controls added after
 * measuring are left alone until ReInitialise, and deleted ones are passed over.
 */
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "Resize.h"

namespace {
// A line control: two end points.
class Line : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int X1 MEMBER x1)
    Q_PROPERTY(int Y1 MEMBER y1)
    Q_PROPERTY(int X2 MEMBER x2)
    Q_PROPERTY(int Y2 MEMBER y2)
public:
    using QWidget::QWidget;
    // The line's end points are read and written as properties, so scaling can reach X1..Y2 on a
    // widget that has no geometry of its own.
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

QWidget* control(QWidget* parent, const char* name, const QRect& g, const char* tag = nullptr) {
    auto* w = new QLabel(QString::fromLatin1(name), parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(g);
    // The tag goes on the property Resize reads; a tag without a leading '@' ("chiave 7") is
    // treated the same as no tag.
    if (tag) w->setProperty(Resize::TagProperty, QString::fromLatin1(tag));
    return w;
}

// A form of 200 x 100 with one control of each kind.
struct Form {
    QWidget form;
    Line* line;
    QGroupBox* box;
    Form() {
        form.resize(200, 100);
        control(&form, "vuoto", QRect(10, 20, 40, 30));
        control(&form, "altroUso", QRect(10, 20, 40, 30), "chiave 7");
        control(&form, "LT", QRect(10, 20, 40, 30), "@L,T");
        control(&form, "nulla", QRect(10, 20, 40, 30), "@");
        control(&form, "w", QRect(10, 20, 40, 30), "@w");
        control(&form, "HW", QRect(10, 20, 40, 30), "@h w");
        line = new Line(&form);
        line->setObjectName("linea");
        line->setProperty(Resize::TagProperty, "@L,T,W,H");
        line->x1 = 5, line->y1 = 10, line->x2 = 105, line->y2 = 60;
        box = new QGroupBox(&form);
        box->setObjectName("cornice");
        box->setGeometry(100, 10, 80, 80);
        control(box, "dentro", QRect(10, 10, 20, 20));
        // A QTimer is a child object with no geometry; Resize must skip it without failing.
        new QTimer(&form);  // has no size: passed over
    }
    QRect geometryOf(const char* name) const { return form.findChild<QWidget*>(name)->geometry(); }
};
}  // namespace

TEST(Resize, TagsChooseWhatFollowsTheForm) {
    Form f;
    Resize r;
    r.setSourceForm(&f.form);
    ASSERT_EQ(r.SourceForm(), &f.form);
    // The first call only records the reference; the second, at the same size, scales by 1 and
    // changes nothing.
    r.ResizeControls();  // takes the reference only
    r.ResizeControls();  // same size: factors 1
    EXPECT_EQ(f.geometryOf("vuoto"), QRect(10, 20, 40, 30));

    // The factors become 400/200 = 2 across and 300/100 = 3 down, so "vuoto" (10,20,40,30) becomes
    // (20,60,80,90).
    f.form.resize(400, 300);  // x 2, y 3
    r.ResizeControls();
    struct Case {
        const char* name;
        QRect expected;
    };
    // "@L,T" moves the control without resizing it, "@" freezes it, and "@w" and "@h w" show that
    // lower-case letters and a space as separator are accepted. The group box and the control
    // inside it are both scaled by the form's factors, not by the box's.
    for (const Case& c : {Case{"vuoto", QRect(20, 60, 80, 90)}, Case{"altroUso", QRect(20, 60, 80, 90)},
                          Case{"LT", QRect(20, 60, 40, 30)}, Case{"nulla", QRect(10, 20, 40, 30)},
                          Case{"w", QRect(10, 20, 80, 30)}, Case{"HW", QRect(10, 20, 80, 90)},
                          Case{"cornice", QRect(200, 30, 160, 240)}, Case{"dentro", QRect(20, 30, 40, 60)}}) {
        EXPECT_EQ(f.geometryOf(c.name), c.expected) << c.name;
    }
    // With "@L,T,W,H" both end points scale: (5,10)-(105,60) becomes (10,30)-(210,180).
    EXPECT_EQ(f.line->x1, 10);
    EXPECT_EQ(f.line->y1, 30);
    EXPECT_EQ(f.line->x2, 210);
    EXPECT_EQ(f.line->y2, 180);
}

TEST(Resize, RepeatedResizingDoesNotDrift) {
    Form f;
    Resize r;
    r.setSourceForm(&f.form);
    r.ReInitialise();
    // The odd sizes give factors that don't divide evenly, such as 333/200; any rounding carried
    // from one call into the next would show once the form is back at 200 x 100.
    for (const QSize& s : {QSize(333, 177), QSize(201, 99), QSize(97, 61), QSize(1000, 7), QSize(251, 131)}) {
        f.form.resize(s);
        r.ResizeControls();
    }
    f.form.resize(200, 100);
    r.ResizeControls();
    EXPECT_EQ(f.geometryOf("vuoto"), QRect(10, 20, 40, 30));
    EXPECT_EQ(f.geometryOf("dentro"), QRect(10, 10, 20, 20));
    EXPECT_EQ(f.line->x2, 105);
    EXPECT_EQ(f.line->y2, 60);
}

TEST(Resize, MinimisedFormsLateControlsAndThingsThatAreNotForms) {
    Form f;
    Resize r;
    r.setSourceForm(&f.form);
    r.ReInitialise();

    // A minimised form is not changed.
    f.form.setWindowState(Qt::WindowMinimized);
    f.form.resize(400, 200);
    r.ResizeControls();
    // While minimised, neither ResizeControls nor SizeFormToScreen changes anything.
    EXPECT_EQ(f.geometryOf("vuoto"), QRect(10, 20, 40, 30));
    r.SizeFormToScreen(50);
    EXPECT_EQ(f.form.size(), QSize(400, 200));
    f.form.setWindowState(Qt::WindowNoState);

    // A control added after measuring waits for ReInitialise.
    QWidget* late = control(&f.form, "tardi", QRect(1, 2, 3, 4));
    r.ResizeControls();
    // The reference is still 200 x 100, so the factors are 2 and 2; "tardi" was not in the
    // reference and is not touched.
    EXPECT_EQ(f.geometryOf("vuoto"), QRect(20, 40, 80, 60));
    EXPECT_EQ(late->geometry(), QRect(1, 2, 3, 4));
    // ReInitialise takes 400 x 200 as the new reference, so 800 x 400 doubles "tardi" from
    // (1,2,3,4) to (2,4,6,8).
    r.ReInitialise();
    f.form.resize(800, 400);
    r.ResizeControls();
    EXPECT_EQ(late->geometry(), QRect(2, 4, 6, 8));

    // A control deleted after measuring is passed over.
    delete f.form.findChild<QWidget*>("w");
    f.form.resize(400, 200);
    r.ResizeControls();
    EXPECT_EQ(late->geometry(), QRect(1, 2, 3, 4));

    // Only a form is taken; a control is ignored and the form stays.
    r.setSourceForm(late);
    r.setSourceForm(new QTimer(&f.form));
    EXPECT_EQ(r.SourceForm(), &f.form);

    // A form without controls, and one measured with no inner area, change nothing and fail nowhere.
    QWidget empty;
    Resize r2;
    r2.setSourceForm(&empty);
    r2.ResizeControls();
    r2.ResizeControls();
    QWidget flat;
    QWidget* c = control(&flat, "c", QRect(1, 1, 5, 5));
    // Measured at 0 x 0, the factors would divide by zero; instead nothing moves, and updates are
    // left enabled afterwards.
    flat.resize(0, 0);
    Resize r3;
    r3.setSourceForm(&flat);
    r3.ReInitialise();
    flat.resize(100, 100);
    r3.ResizeControls();
    EXPECT_EQ(c->geometry(), QRect(1, 1, 5, 5));
    EXPECT_TRUE(flat.updatesEnabled());
}

TEST(Resize, SizeFormToScreen) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->geometry();
    struct Case {
        quint8 percent;
    };
    for (const Case& c : {Case{50}, Case{100}, Case{33}}) {
        Form f;
        Resize r;
        r.setSourceForm(&f.form);
        r.SizeFormToScreen(c.percent);
        // Integer percent of the screen: 33% of 800 is 264, and centring puts it at (800 - 264) /
        // 2 = 268.
        const int w = c.percent * area.width() / 100;
        const int h = c.percent * area.height() / 100;
        EXPECT_EQ(f.form.frameGeometry(), QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h))
            << int(c.percent);
        // Controls scaled from the size before the call.
        EXPECT_EQ(f.geometryOf("vuoto"), QRect(qRound(10.0 * w / 200), qRound(20.0 * h / 100), qRound(40.0 * w / 200),
                                               qRound(30.0 * h / 100)))
            << int(c.percent);
    }
    // The offscreen screen is 800 x 800: half of it is 400 x 400 at 200, 200.
    if (area == QRect(0, 0, 800, 800)) {
        Form f;
        Resize r;
        r.setSourceForm(&f.form);
        r.SizeFormToScreen(50);
        // Controls scale from the 200 x 100 size the form had before the call: "vuoto" gets x = 10
        // * 400 / 200 = 20, y = 20 * 400 / 100 = 80, width 80, height 120.
        EXPECT_EQ(f.form.frameGeometry(), QRect(200, 200, 400, 400));
        EXPECT_EQ(f.geometryOf("vuoto"), QRect(20, 80, 80, 120));
    }
}

#include "ResizeTest.moc"
