#pragma once
// Fills a tag from the current row of a recordset on table Tag (columns by name, without regard to
// case). A failure shows the standard error box "AggiornaTagRecord" and leaves the properties set
// so far.

class Recordset;
class Tag;

void AggiornaTagRecord(Recordset& rs, Tag& tag);
