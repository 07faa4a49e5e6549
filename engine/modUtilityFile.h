#pragma once
// Path helpers, the file-exists test, and the window positions and list layouts kept in the
// configuration file (sections: the window's name; the window's name, "_", the list's name).
// Paths accept "/" and "\" as folder separators.

#include <QString>

#include "Ini.h"
#include "LayoutList.h"
#include "LayoutWindow.h"

// The folder and the file's name without its last extension. A bare file name gives the bare
// base name.
QString NomeFileSenzaEstensione(const QString& Percorso);
// NomeFileSenzaEstensione(path) & "." & extension.
QString CambiaEstensione(const QString& Percorso, const QString& Estensione);
// The path up to and including its last ":" or folder separator; "" when it has neither.
QString Percorso(const QString& PercorsoFile);
// True when the file can be opened for reading.
bool FileEsiste(const QString& PercorsoFile);

// Width and height from "Width"/"Height"; left from "Left" only when the default left is not 0,
// top likewise. A stored value that is not a whole number fails (AppError 13) to the caller.
void CaricaPosizioneForm(Ini& settings, LayoutWindow& window, int width, int height, int left, int top);
// Writes "Width", "Height" and, when asked, "Left" and "Top".
void SalvaPosizioneForm(Ini& settings, const LayoutWindow& window, bool withPosition);
// When asked, the sort column ("SortKey") and order ("SortOrder"), default 0; then each column's
// width from "WidthCol1".."WidthColn", default 1500.
void CaricaColonneListView(Ini& settings, const LayoutWindow& window, LayoutList& list, bool withSort);
// When asked, "SortOrder" and "SortKey"; then "WidthCol" & i, each width rounded to a whole number.
void SalvaColonneListView(Ini& settings, const LayoutWindow& window, const LayoutList& list, bool withSort);
// A click on the sort column flips the order; a click on another column makes it the sort column.
void OrdinaListView(LayoutList& list, int column);
