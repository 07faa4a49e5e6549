#pragma once
// The running totals rebuilt from the stored periods, the monthly cache TotMensili, and the report
// tables RisultatiPagina and RisultatiMensili filled for one display page.
//
// Windows, for the time Adesso (OraInizioFinestra = 00:00:15 after the day's midnight; a window
// ends at a midnight included, so the period that ends at midnight belongs to the day before):
//   previous day   GiornoPrecedente(Adesso) + 00:00:15 .. SoloData(Adesso)
//   month so far   InizioMese(Adesso) + 00:00:15 .. Adesso
//   day so far     SoloData(Adesso) + 00:00:15 .. Adesso
//   whole month M  InizioMese(M) + 00:00:15 .. first of the next month, 00:00:00

#include <QDateTime>
#include <QVector>
#include <functional>

class AppError;
class Tag;

// Seconds after midnight at which a day or month window starts.
inline constexpr int OraInizioFinestra = 15;

// Rebuilds the tag's row of Totalizzazioni (command Totalizzazioni) from the stored periods: the two
// previous months (through TotaleMese), the previous day, the month so far with its times, the
// total at the start of the day, UltimoAgg = Adesso and Valore = the tag's Valore_K. A tag without
// a row gets none. The row is written once, at the end, and replaces what the per-period updates
// wrote meanwhile. Errors (a failed window among them: AppError 9) reach the caller; the row is then
// left as it was.
// Periods that the tag adds to its row while the windows are read are kept: the row is written with
// them (read again, without yielding, just before the write).
void AggiornaTotalizzazione(Tag& tag, const QDateTime& Adesso);

// AggiornaTotalizzazione for many tags, the windows of different tags read at the same time on
// read connections of their own (one per worker thread, as many as the machine has cores). The
// rows and the monthly cache are written on this thread's connections, tag by tag in the order
// given; meanwhile this thread keeps handling events. After each tag, `dopo` (when set) gets the
// number of tags done, the tag and its failure (null when none; a failed tag keeps its row and the
// others go on); returning false stops the work, the tags not yet written keeping their rows.
using DopoTag = std::function<bool(int fatti, Tag& tag, const AppError* errore)>;
void AggiornaTotalizzazioni(const QVector<Tag*>& tags, const QDateTime& Adesso, const DopoTag& dopo = {});

// The month that contains M: element 0 its total, then TempoFL, TempoFRInf, TempoFRSup,
// TempoTotale. A tag of its own reads the month from TotMensili, or computes it and stores it there
// the first time (never refreshed); a virtual tag computes it every time and stores nothing.
// Errors reach the caller.
QVector<double> TotaleMese(Tag& tag, const QDateTime& M);

// Columns 2 to 10 of the tag's row of Totalizzazioni (Mese2, Mese1, GiornoPrec,
// TotInizioGiornoCorr, Totalizzazione, TempoTotale, TempoFL, TempoFRInf, TempoFRSup); nine zeros
// when the tag has no row.
QVector<double> LeggiTotalizzazione(Tag& tag);

// Empty RisultatiPagina / RisultatiMensili and refill them with the page's tags in page order,
// formatted for display (totals / FattoreUdM / 3600 and times in hours, "0.00", the locale's
// separator). Errors end the filling silently and keep the rows written so far; so does a tag
// that is not loaded or whose FattoreUdM is 0.
void CompilaRisultatiPagina(qint32 ID_Pagina, const QDateTime& Adesso);
void CompilaRisultatiMensili(qint32 ID_Pagina, const QDateTime& Adesso);

// Deletes the tag's row of Totalizzazioni and its cached months (by its Nome). Errors: standard
// error box "EliminaTagDaTotalizzazione".
void EliminaTagDaTotalizzazione(Tag& tag);
