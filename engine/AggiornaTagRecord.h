#pragma once
// Fills a tag from the current row of a recordset on table Tag (columns by name, without regard to
// case).
//
// Every column is read. One that cannot be (Null where the tag needs a value, a value of the wrong
// type or out of range) leaves its property as it was and is named in the failure, together with
// the tag. When a column that the measurement depends on could not be read, the tag is marked
// (Tag::incompleteRow) and does not start until its row reads completely; the description, the
// category, the units and the unit factor only describe the tag, and a tag missing them samples.

#include <optional>

class AppError;
class Recordset;
class Tag;

// The failure, numbered as the first column's and describing the tag and every column that could
// not be read; none when the whole row was read.
std::optional<AppError> LeggiTagRecord(Recordset& rs, Tag& tag);

// LeggiTagRecord; a failure shows the standard error box "AggiornaTagRecord".
void AggiornaTagRecord(Recordset& rs, Tag& tag);
