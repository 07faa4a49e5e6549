/*
 * Draws the configurator's 16-pixel icons with QPainter at run time and keys them by the names the
 * trees, toolbar and menus look up. Small helpers in the anonymous namespace each draw one shape
 * on a painter they are given. paint runs one of them on a transparent pixmap and wraps the result
 * in a QIcon. Each public function builds its hash once, in a function-local static, on its first
 * call, and returns a reference to that hash afterwards. Several keys get the same drawing, so
 * different names show the same picture.
 */
#include "OpcIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace {

// Side of every pixmap in pixels; the helpers' fixed coordinates assume this 16 by 16 square.
constexpr int S = 16;

// A rounded square filled with fill and outlined in a darker shade, with letter centred in bold
// white; the half-pixel origin keeps the one-pixel outline on pixel centres.
void badge(QPainter& p, QColor fill, const QString& letter) {
    p.setPen(fill.darker(150));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, S - 1, S - 1), 3, 3);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, S, S), Qt::AlignCenter, letter);
}

// A round lamp lit from the upper left: the radial gradient is centred at (5.6, 5.6) with radius
// 9.6, going from a lighter fill at its centre to the plain fill at its edge.
void lamp(QPainter& p, QColor fill) {
    QRadialGradient g(QPointF(S * 0.35, S * 0.35), S * 0.6);
    g.setColorAt(0, fill.lighter(170));
    g.setColorAt(1, fill);
    p.setPen(fill.darker(160));
    p.setBrush(g);
    p.drawEllipse(QRectF(1.5, 1.5, S - 3, S - 3));
}

// Two diagonal strokes, (4,4) to (12,12) and (12,4) to (4,12), with round caps; drawn over a lamp
// it makes the error images.
void cross(QPainter& p, QColor c) {
    p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
}

// A screen rectangle in the given colour above a grey stand; only the screen colour differs
// between callers.
void monitor(QPainter& p, QColor screen) {
    p.setPen(QColor(60, 60, 60));
    p.setBrush(screen);
    p.drawRect(QRectF(1.5, 2.5, 13, 9));
    p.setBrush(QColor(120, 120, 120));
    p.drawRect(QRectF(5.5, 12.5, 5, 2));
}

// A folder with a tab along its top left, traced as one closed path so that fill and outline
// match.
void folder(QPainter& p, QColor c) {
    p.setPen(c.darker(160));
    p.setBrush(c);
    QPainterPath path;
    path.moveTo(1.5, 4.5);
    path.lineTo(6, 4.5);
    path.lineTo(7.5, 6);
    path.lineTo(14.5, 6);
    path.lineTo(14.5, 13.5);
    path.lineTo(1.5, 13.5);
    path.closeSubpath();
    p.drawPath(path);
}

// A white page with three accent-coloured lines at y 5.5, 8.5 and 11.5.
void document(QPainter& p, QColor accent) {
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 1.5, 9, 13));
    p.setPen(accent);
    for (int i = 0; i < 3; ++i) p.drawLine(QPointF(5, 5.5 + i * 3), QPointF(11, 5.5 + i * 3));
}

// A triangle pointing right when right is true, left otherwise; the two are mirror images across x
// = 8.
void triangle(QPainter& p, QColor c, bool right) {
    QPainterPath t;
    if (right) {
        t.moveTo(4, 2);
        t.lineTo(13, 8);
        t.lineTo(4, 14);
    } else {
        t.moveTo(12, 2);
        t.lineTo(3, 8);
        t.lineTo(12, 14);
    }
    t.closeSubpath();
    p.setPen(c.darker(150));
    p.setBrush(c);
    p.drawPath(t);
}

// Runs f on a fresh transparent pixmap with antialiasing on. The inner scope ends the QPainter
// before the pixmap is turned into an icon, so the drawing is finished. The transparent fill
// leaves everything outside the shape see-through.
QIcon paint(const std::function<void(QPainter&)>& f) {
    QPixmap pm(S, S);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        f(p);
    }
    return QIcon(pm);
}

}  // namespace

namespace OpcIcons {

const ImageList& imlNWImages() {
    // Built by an immediately invoked lambda on the first call; later calls return the same hash
    // without painting again.
    static const ImageList images = [] {
        ImageList il;
        // The three lamp colours; the error images reuse yellow and green with a cross in a
        // darkened red.
        const QColor green(40, 170, 60), yellow(235, 200, 30), red(210, 40, 40);
        il.insert(QStringLiteral("verde"), paint([&](QPainter& p) { lamp(p, green); }));
        il.insert(QStringLiteral("gialla"), paint([&](QPainter& p) { lamp(p, yellow); }));
        il.insert(QStringLiteral("rossa"), paint([&](QPainter& p) { lamp(p, red); }));
        il.insert(QStringLiteral("errore_gialla"), paint([&](QPainter& p) {
                      lamp(p, yellow);
                      cross(p, red.darker(120));
                  }));
        il.insert(QStringLiteral("errore_verde"), paint([&](QPainter& p) {
                      lamp(p, green);
                      cross(p, red.darker(120));
                  }));
        // A globe made of a circle, an equator and a meridian ellipse. It is stored under three
        // keys, each holding its own icon painted from this lambda.
        const auto net = [](QPainter& p) {
            p.setPen(QPen(QColor(40, 90, 150), 1.2));
            p.setBrush(QColor(140, 190, 235));
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
            p.drawEllipse(QRectF(5, 1.5, 6, 13));
        };
        il.insert(QStringLiteral("network"), paint(net));
        il.insert(QStringLiteral("network1"), paint(net));
        il.insert(QStringLiteral("globo"), paint(net));
        il.insert(QStringLiteral("domain"), paint([](QPainter& p) { badge(p, QColor(60, 120, 160), QStringLiteral("D")); }));
        il.insert(QStringLiteral("opc"), paint([](QPainter& p) { badge(p, QColor(20, 130, 70), QStringLiteral("O")); }));
        il.insert(QStringLiteral("group"), paint([](QPainter& p) { badge(p, QColor(160, 110, 40), QStringLiteral("G")); }));
        il.insert(QStringLiteral("item"), paint([](QPainter& p) {
                      p.setPen(QColor(40, 100, 40));
                      p.setBrush(QColor(120, 190, 110));
                      p.drawRoundedRect(QRectF(3.5, 3.5, 9, 9), 2, 2);
                  }));
        // nodo and folder, like server and server1 below, are drawn alike.
        il.insert(QStringLiteral("nodo"), paint([](QPainter& p) { folder(p, QColor(230, 190, 80)); }));
        il.insert(QStringLiteral("folder"), paint([](QPainter& p) { folder(p, QColor(230, 190, 80)); }));
        il.insert(QStringLiteral("share"), paint([](QPainter& p) { folder(p, QColor(150, 170, 200)); }));
        il.insert(QStringLiteral("locale"), paint([](QPainter& p) { monitor(p, QColor(110, 200, 120)); }));
        il.insert(QStringLiteral("server"), paint([](QPainter& p) { monitor(p, QColor(120, 170, 230)); }));
        il.insert(QStringLiteral("server1"), paint([](QPainter& p) { monitor(p, QColor(120, 170, 230)); }));
        il.insert(QStringLiteral("printer"), paint([](QPainter& p) {
                      p.setPen(QColor(60, 60, 60));
                      p.setBrush(QColor(200, 200, 200));
                      p.drawRect(QRectF(1.5, 6.5, 13, 6));
                      p.setBrush(Qt::white);
                      p.drawRect(QRectF(4.5, 1.5, 7, 5));
                      p.drawRect(QRectF(4.5, 10.5, 7, 4));
                  }));
        return il;
    }();
    return images;
}

const ImageList& imlToolbarIcons() {
    // Built once on the first call, like imlNWImages.
    static const ImageList images = [] {
        ImageList il;
        il.insert(QStringLiteral("Back"), paint([](QPainter& p) { triangle(p, QColor(60, 110, 180), false); }));
        il.insert(QStringLiteral("Forward"), paint([](QPainter& p) { triangle(p, QColor(60, 110, 180), true); }));
        il.insert(QStringLiteral("Cut"), paint([](QPainter& p) { cross(p, QColor(90, 90, 90)); }));
        il.insert(QStringLiteral("Copy"), paint([](QPainter& p) { document(p, QColor(90, 90, 90)); }));
        il.insert(QStringLiteral("Paste"), paint([](QPainter& p) { document(p, QColor(160, 110, 40)); }));
        il.insert(QStringLiteral("Elimina"), paint([](QPainter& p) { cross(p, QColor(200, 30, 30)); }));
        il.insert(QStringLiteral("Proprietà"), paint([](QPainter& p) {
                      document(p, QColor(40, 110, 190));
                      p.setPen(QPen(QColor(40, 110, 190), 1.5));
                      p.drawLine(QPointF(5, 12), QPointF(11, 12));
                  }));
        // The four view commands share one picture: three horizontal strokes four pixels apart.
        for (const char* k : {"View Large Icons", "View Small Icons", "View List", "View Details"})
            il.insert(QString::fromLatin1(k), paint([](QPainter& p) {
                          p.setPen(QColor(90, 90, 90));
                          for (int i = 0; i < 3; ++i) p.drawLine(QPointF(3, 4.5 + i * 4), QPointF(13, 4.5 + i * 4));
                      }));
        // Connessione repeats the opc badge of the tree images.
        il.insert(QStringLiteral("Connessione"), paint([](QPainter& p) { badge(p, QColor(20, 130, 70), QStringLiteral("O")); }));
        il.insert(QStringLiteral("Nuovo"), paint([](QPainter& p) { document(p, QColor(40, 110, 190)); }));
        il.insert(QStringLiteral("Apri"), paint([](QPainter& p) { folder(p, QColor(230, 190, 80)); }));
        // A blue rounded square with a white rectangle near its top and a grey one near its
        // bottom.
        il.insert(QStringLiteral("Salva"), paint([](QPainter& p) {
                      p.setPen(QColor(30, 50, 100));
                      p.setBrush(QColor(60, 90, 170));
                      p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
                      p.setBrush(Qt::white);
                      p.drawRect(QRectF(4.5, 2, 7, 5));
                      p.setBrush(QColor(200, 200, 200));
                      p.drawRect(QRectF(4.5, 9.5, 7, 5));
                  }));
        // A brown door with a yellow knob on its right side.
        il.insert(QStringLiteral("Esci"), paint([](QPainter& p) {
                      p.setPen(QColor(90, 60, 30));
                      p.setBrush(QColor(170, 120, 70));
                      p.drawRect(QRectF(3.5, 1.5, 8, 13));
                      p.setBrush(QColor(240, 220, 120));
                      p.drawEllipse(QRectF(8, 7.5, 2, 2));
                  }));
        il.insert(QStringLiteral("Stop"), paint([](QPainter& p) {
                      p.setPen(QColor(130, 20, 20));
                      p.setBrush(QColor(210, 40, 40));
                      p.drawRect(QRectF(3.5, 3.5, 9, 9));
                  }));
        il.insert(QStringLiteral("Start"), paint([](QPainter& p) { triangle(p, QColor(40, 170, 60), true); }));
        // A yellow horizontal bar through a yellow disc.
        il.insert(QStringLiteral("Connetti"), paint([](QPainter& p) {
                      p.setPen(QPen(QColor(190, 150, 20), 2.2, Qt::SolidLine, Qt::RoundCap));
                      p.drawLine(QPointF(2, 8), QPointF(14, 8));
                      p.setBrush(QColor(235, 200, 30));
                      p.drawEllipse(QRectF(5, 5, 6, 6));
                  }));
        il.insert(QStringLiteral("Help"), paint([](QPainter& p) { badge(p, QColor(40, 110, 190), QStringLiteral("?")); }));
        return il;
    }();
    return images;
}

}  // namespace OpcIcons
