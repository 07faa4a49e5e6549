#pragma once
// Totals of a tag over a time window, computed by the database from the rows stored per period:
// the tag's measurement table (for a virtual tag, its parameter tags' tables weighted by their
// coefficients) joined with table PeriodoTot on identical Data (WindowTotals.h).

#include <QDateTime>
#include <QVector>

#include "WindowTotals.h"

class Tag;

// The five values (TotaliFinestra positions) for the tag and the window Da..A, both ends included;
// five zeros when no period matched or a virtual tag has no parameters. On any failure (a missing
// table, no Dati.mdb, a parameter tag that is not loaded) shows the standard error box naming
// Totalizza and returns an empty vector. Yields to pending events before and after the database
// work, so ticks go on while it runs.
QVector<double> Totalizza(Tag& tag, const QDateTime& Da, const QDateTime& A);

// The sources and combination of a tag: its own table, or its parameter tags (found in oTags) with
// their coefficients. Throws AppError when a parameter tag is not loaded.
QVector<WindowSource> windowSourcesOf(const Tag& tag, WindowCombination& combination);
