/*
 * Draws the program's icons at run time with QPainter, chosen by a string key, and caches them.
 * draw picks a shape for each key: a lettered badge, a shaded round lamp, an arrow lamp or a small
 * picture. Any key it does not know yields a null pixmap. pixmap caches each key and size pair,
 * and icon combines three sizes of one key into a cached QIcon.
 */
#include "ShellIcons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

// A rounded square in the fill colour with a darker border and a bold white letter in the centre.
// At s 16 the corner radius is 3.2 and the font is 11 pixels high.
void letterBadge(QPainter& p, int s, QColor fill, const QString& letter) {
    p.setPen(fill.darker(150));
    p.setBrush(fill);
    // The half-pixel offset puts the one-pixel border on pixel centres, so antialiasing does not
    // smear it.
    p.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s / 5.0, s / 5.0);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(int(s * 0.7));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, s, s), Qt::AlignCenter, letter);
}

void lamp(QPainter& p, int s, QColor fill) {
    // The gradient centre sits up and to the left of the middle and is lighter there, which gives
    // the lamp a highlight.
    QRadialGradient g(QPointF(s * 0.35, s * 0.35), s * 0.6);
    g.setColorAt(0, fill.lighter(170));
    g.setColorAt(1, fill);
    p.setPen(fill.darker(160));
    p.setBrush(g);
    p.drawEllipse(QRectF(1.5, 1.5, s - 3, s - 3));
}

void arrowLamp(QPainter& p, int s, QColor fill, bool up) {
    lamp(p, s, fill);
    QPainterPath tri;
    // m is the centre and h the triangle's half-size. At s 16, h is 3.52, so an up arrow has its
    // tip at y 4.48 and its base at y 10.816.
    const double m = s / 2.0, h = s * 0.22;
    if (up) {
        tri.moveTo(m, m - h);
        tri.lineTo(m + h, m + h * 0.8);
        tri.lineTo(m - h, m + h * 0.8);
    } else {
        tri.moveTo(m, m + h);
        tri.lineTo(m + h, m - h * 0.8);
        tri.lineTo(m - h, m - h * 0.8);
    }
    tri.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(tri);
}

void document(QPainter& p, int s, QColor accent) {
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(s * 0.2, s * 0.08, s * 0.6, s * 0.84));
    p.setPen(accent);
    // Three accent lines at 35, 53 and 71 percent of the height stand for lines of text.
    for (int i = 0; i < 3; ++i) p.drawLine(QPointF(s * 0.3, s * (0.35 + i * 0.18)), QPointF(s * 0.7, s * (0.35 + i * 0.18)));
}

QPixmap draw(const QString& key, int s) {
    QPixmap pm(s, s);
    // The pixmap is filled with transparency first, because a new QPixmap starts with undefined
    // contents.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (key == QLatin1String("t")) letterBadge(p, s, QColor(40, 110, 190), QStringLiteral("T"));
    else if (key == QLatin1String("c")) letterBadge(p, s, QColor(200, 140, 30), QStringLiteral("C"));
    else if (key == QLatin1String("r")) letterBadge(p, s, QColor(120, 80, 170), QStringLiteral("R"));
    else if (key == QLatin1String("u")) letterBadge(p, s, QColor(30, 140, 130), QStringLiteral("U"));
    else if (key == QLatin1String("s")) letterBadge(p, s, QColor(110, 110, 110), QStringLiteral("S"));
    else if (key == QLatin1String("verde")) lamp(p, s, QColor(40, 170, 60));
    else if (key == QLatin1String("rosso")) lamp(p, s, QColor(210, 40, 40));
    else if (key == QLatin1String("blu")) lamp(p, s, QColor(50, 80, 200));
    else if (key == QLatin1String("inf")) arrowLamp(p, s, QColor(230, 150, 20), false);
    else if (key == QLatin1String("sup")) arrowLamp(p, s, QColor(230, 150, 20), true);
    else if (key == QLatin1String("nuovo")) document(p, s, QColor(40, 110, 190));
    else if (key == QLatin1String("apri")) {
        p.setPen(QColor(150, 110, 20));
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(QRectF(s * 0.1, s * 0.3, s * 0.8, s * 0.55));
        p.drawRect(QRectF(s * 0.1, s * 0.2, s * 0.35, s * 0.12));
    } else if (key == QLatin1String("salva")) {
        p.setPen(QColor(30, 50, 110));
        p.setBrush(QColor(60, 90, 170));
        p.drawRect(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(s * 0.28, s * 0.12, s * 0.44, s * 0.3));
    } else if (key == QLatin1String("opc")) letterBadge(p, s, QColor(20, 130, 70), QStringLiteral("O"));
    else if (key == QLatin1String("print")) {
        p.setPen(QColor(60, 60, 60));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(s * 0.1, s * 0.4, s * 0.8, s * 0.35));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(s * 0.25, s * 0.1, s * 0.5, s * 0.3));
        p.drawRect(QRectF(s * 0.25, s * 0.65, s * 0.5, s * 0.25));
    } else if (key == QLatin1String("grafico")) {
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.drawLine(QPointF(s * 0.12, s * 0.88), QPointF(s * 0.88, s * 0.88));
        p.drawLine(QPointF(s * 0.12, s * 0.12), QPointF(s * 0.12, s * 0.88));
        p.setPen(QPen(QColor(210, 40, 40), s / 10.0));
        p.drawPolyline(QPolygonF({QPointF(s * 0.18, s * 0.7), QPointF(s * 0.4, s * 0.45), QPointF(s * 0.6, s * 0.6),
                                  QPointF(s * 0.85, s * 0.2)}));
    } else if (key == QLatin1String("esci")) {
        p.setPen(QColor(120, 30, 30));
        p.setBrush(QColor(200, 60, 60));
        p.drawRect(QRectF(s * 0.2, s * 0.1, s * 0.45, s * 0.8));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(s * 0.5, s * 0.45, s * 0.1, s * 0.1));
    } else if (key == QLatin1String("help")) letterBadge(p, s, QColor(40, 110, 190), QStringLiteral("?"));
    // Images of the OPC configurator's trees.
    else if (key == QLatin1String("gialla")) lamp(p, s, QColor(235, 200, 30));
    else if (key == QLatin1String("rossa")) lamp(p, s, QColor(210, 40, 40));
    else if (key == QLatin1String("errore_gialla") || key == QLatin1String("errore_verde")) {
        // The ending of the key picks the lamp colour before the red cross is drawn over it.
        lamp(p, s, key.endsWith(QLatin1String("gialla")) ? QColor(235, 200, 30) : QColor(40, 170, 60));
        p.setPen(QPen(QColor(200, 0, 0), s / 8.0));
        p.drawLine(QPointF(s * 0.25, s * 0.25), QPointF(s * 0.75, s * 0.75));
        p.drawLine(QPointF(s * 0.75, s * 0.25), QPointF(s * 0.25, s * 0.75));
    } else if (key == QLatin1String("network") || key == QLatin1String("network1") || key == QLatin1String("globo") ||
               key == QLatin1String("domain"))
        letterBadge(p, s, QColor(60, 120, 160), QStringLiteral("N"));
    else if (key == QLatin1String("server") || key == QLatin1String("server1") || key == QLatin1String("locale") ||
             key == QLatin1String("nodo"))
        letterBadge(p, s, QColor(90, 90, 120), QStringLiteral("S"));
    else if (key == QLatin1String("group")) letterBadge(p, s, QColor(160, 110, 40), QStringLiteral("G"));
    else if (key == QLatin1String("item")) letterBadge(p, s, QColor(70, 140, 70), QStringLiteral("I"));
    else if (key == QLatin1String("folder")) {
        p.setPen(QColor(150, 110, 20));
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(QRectF(s * 0.1, s * 0.3, s * 0.8, s * 0.55));
    } else return QPixmap();
    return pm;
}

}  // namespace

namespace ShellIcons {

QPixmap pixmap(const QString& key, int size) {
    static QHash<QString, QPixmap> cache;
    // The id joins key and size, for example "verde@16", so each size is drawn only once; null
    // results are cached too.
    const QString id = key + QLatin1Char('@') + QString::number(size);
    auto it = cache.find(id);
    if (it == cache.end()) it = cache.insert(id, draw(key, size));
    return *it;
}

QIcon icon(const QString& key) {
    static QHash<QString, QIcon> cache;
    auto it = cache.find(key);
    if (it == cache.end()) {
        QIcon ic;
        // An unknown key adds no pixmap at any size, so the cached QIcon stays null.
        for (int s : {16, 24, 32}) {
            const QPixmap pm = pixmap(key, s);
            if (!pm.isNull()) ic.addPixmap(pm);
        }
        it = cache.insert(key, ic);
    }
    return *it;
}

}  // namespace ShellIcons
