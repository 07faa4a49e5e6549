/*
 * Splits paths at whichever of "/" or "\" comes last, and reads and writes window sizes and
 * list-column layouts through an Ini object. Each group of keys is preceded by setSezione. Loading
 * parses every value with wholeNumberFromText, and the defaults are passed as text, so a default
 * and a stored value go through the same parse.
 */
#include "modUtilityFile.h"

#include <QFile>
#include <cmath>

#include "WholeNumber.h"

namespace {
// Each lastIndexOf gives -1 when its character is absent, so a bare name gives -1 and the callers'
// sep + 1 becomes 0: an empty folder and the whole text as the name.
int lastSeparator(const QString& path) {
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

QString listSection(const LayoutWindow& window, const LayoutList& list) {
    return window.Name() + QLatin1Char('_') + list.Name();
}
}  // namespace

QString NomeFileSenzaEstensione(const QString& path) {
    const int sep = lastSeparator(path);
    const QString folder = path.left(sep + 1);
    const QString name = path.mid(sep + 1);
    // The dot is searched only in the name part, so "C:\a.b\file" keeps its folder and loses
    // nothing, while "dir/x.tar.gz" gives "dir/x.tar".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return folder + (dot >= 0 ? name.left(dot) : name);
}

QString CambiaEstensione(const QString& path, const QString& extension) {
    return NomeFileSenzaEstensione(path) + QLatin1Char('.') + extension;
}

QString Percorso(const QString& path) {
    // Taking the later of ":" and a separator makes "C:file.txt" give "C:" and "C:\dir\f" give
    // "C:\dir\".
    const int cut = std::max(lastSeparator(path), int(path.lastIndexOf(QLatin1Char(':'))));
    return cut < 0 ? QString() : path.left(cut + 1);
}

bool FileEsiste(const QString& path) {
    if (path.isEmpty()) return false;
    QFile file(path);
    // Existence is tested by opening for reading, so a file that is present but unreadable counts
    // as missing; it is closed again at once.
    const bool ok = file.open(QIODevice::ReadOnly);
    file.close();
    return ok;
}

void CaricaPosizioneForm(Ini& settings, LayoutWindow& window, int width, int height, int left, int top) {
    settings.setSezione(window.Name());
    window.setWidth(
        wholeNumberFromText(settings.LeggiChiave(QStringLiteral("Width"), QString::number(width))));
    window.setHeight(
        wholeNumberFromText(settings.LeggiChiave(QStringLiteral("Height"), QString::number(height))));
    // A default of 0 means the window's left, and likewise its top, is left as it is and the
    // stored key is not read.
    if (left != 0)
        window.setLeft(
            wholeNumberFromText(settings.LeggiChiave(QStringLiteral("Left"), QString::number(left))));
    if (top != 0)
        window.setTop(wholeNumberFromText(settings.LeggiChiave(QStringLiteral("Top"), QString::number(top))));
}

void SalvaPosizioneForm(Ini& settings, const LayoutWindow& window, bool withPosition) {
    settings.setSezione(window.Name());
    settings.ScriviChiave(QStringLiteral("Width"), QString::number(window.Width()));
    settings.ScriviChiave(QStringLiteral("Height"), QString::number(window.Height()));
    if (withPosition) {
        settings.ScriviChiave(QStringLiteral("Left"), QString::number(window.Left()));
        settings.ScriviChiave(QStringLiteral("Top"), QString::number(window.Top()));
    }
}

void CaricaColonneListView(Ini& settings, const LayoutWindow& window, LayoutList& list, bool withSort) {
    settings.setSezione(listSection(window, list));
    if (withSort) {
        list.setSortKey(
            wholeNumberFromText(settings.LeggiChiave(QStringLiteral("SortKey"), QStringLiteral("0"))));
        list.setSortOrder(
            wholeNumberFromText(settings.LeggiChiave(QStringLiteral("SortOrder"), QStringLiteral("0"))));
    }
    // Ini keys are numbered from 1 while the list's columns are indexed from 0, hence i - 1; a
    // list with no columns reads no widths.
    for (int i = 1; i <= list.ColumnCount(); ++i)
        list.setColumnWidth(
            i - 1, wholeNumberFromText(settings.LeggiChiave(QStringLiteral("WidthCol") + QString::number(i),
                                                            QStringLiteral("1500"))));
}

void SalvaColonneListView(Ini& settings, const LayoutWindow& window, const LayoutList& list, bool withSort) {
    settings.setSezione(listSection(window, list));
    if (withSort) {
        settings.ScriviChiave(QStringLiteral("SortOrder"), QString::number(list.SortOrder()));
        settings.ScriviChiave(QStringLiteral("SortKey"), QString::number(list.SortKey()));
    }
    for (int i = 1; i <= list.ColumnCount(); ++i)
        settings.ScriviChiave(QStringLiteral("WidthCol") + QString::number(i),
                              QString::number(std::llround(list.ColumnWidth(i - 1))));
}

void OrdinaListView(LayoutList& list, int column) {
    // The order toggles between 0 and 1; picking a new sort column keeps the current order.
    if (list.SortKey() == column)
        list.setSortOrder(list.SortOrder() == 0 ? 1 : 0);
    else
        list.setSortKey(column);
}
