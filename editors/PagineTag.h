#pragma once
// The work on display pages shared by the page list and the page editor: the page list, the tags
// of one page in their order, and the changes to a page's tags. Every value reaches the database
// as a bound value.
#include <QString>
#include <optional>

class KeyedList;

// Refills lvPagine from DE's page recordset (sorted by name) and selects the row at position
// (1-based); returns the selected page's ID, nothing when no row is there.
std::optional<qint32> CaricaPagine(KeyedList& lvPagine, int position);

// Refills lvPagineTag with the tags of the page in their order (key "K" & ID_Tag, name, Ordine),
// keeping the selected row when it is still there.
void CaricaTagPagina(KeyedList& lvPagineTag, qint32 ID_Pagina);

// Appends the tag at the end of the page: Ordine = the page's last Ordine + 1 (1 on an empty page).
void AggiungiTagPagina(qint32 ID_Pagina, qint32 ID_Tag);
// Takes the tag off the page; the other tags keep their Ordine (gaps stay).
void RimuoviTagPagina(qint32 ID_Pagina, qint32 ID_Tag);
// Exchanges the tag with its neighbour above (su) or below, in one transaction. Before the move a
// page whose Ordine values are not distinct (or leave no room) is numbered 1..n in the order
// shown. False when the tag is already first (su) or last, or not on the page.
bool SpostaTagPagina(qint32 ID_Pagina, qint32 ID_Tag, bool su);
