#pragma once
// The list pattern of the tables of names (categories, units of values, units of totals): a list
// filled from a recordset of DE with rows "K" & ID, and the add, rename and delete flows with the
// selection after each change. The windows add what concerns the main tree.
#include <QString>
#include <optional>

class KeyedList;
class Recordset;

struct TabellaNomi {
    QString colonnaID;    // "ID_Categoria", "ID_UdM"
    QString colonnaNome;  // "Categoria", "UdM"
    QString prompt;       // input box prompt (add and rename)
    QString titolo;       // input box title
    QString inUso;        // second line of the refused delete

    static const TabellaNomi& Categorie();
    static const TabellaNomi& UdM();
};

// Refills the list from the recordset (at most 32767 rows), in recordset order, then sorts it.
void CaricaListaNomi(KeyedList& lv, Recordset& rs, const TabellaNomi& t);

// Asks for a name and adds it; the new row is selected. Returns the new ID, or nothing when the
// user gave no name or the database refused it ("Valore duplicato!", the list untouched).
std::optional<qint32> AggiungiNome(KeyedList& lv, Recordset& rs, const TabellaNomi& t);

struct NomeCambiato {
    qint32 ID;
    QString nome;
};
// Renames the selected row (only while editing is unlocked); the list is refilled with the row
// selected. Returns the ID and the new name, or nothing when no change was made.
std::optional<NomeCambiato> RinominaNome(KeyedList& lv, Recordset& rs, const TabellaNomi& t);

// Deletes the selected row and selects the row above it (or the new first row). Returns the
// deleted ID, or nothing when no row was selected or the database refused it (two-line message).
std::optional<qint32> EliminaNome(KeyedList& lv, Recordset& rs, const TabellaNomi& t);
