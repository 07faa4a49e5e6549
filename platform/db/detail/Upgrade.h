#pragma once
// Private to the data layer: the stored format of a database file, checked on every open.

#include <QString>

struct sqlite3;

namespace dbdetail {

// Brings a file of an older stored format (StoredFormat.h) to the current one, in place, in one
// transaction: every date column's local wall-clock text becomes the instant it names. In the hour
// the clocks go back, where one text stands for two instants, the rows of a column are taken in
// the order they were appended: the first row with the text is the earlier instant, the next one
// the later. Nothing else changes. A file of a newer format is refused (DbError::NotADatabase)
// rather than misread; so is an older file opened read-only.
void ensureStoredFormat(sqlite3* db, const QString& file, bool readOnly);

}  // namespace dbdetail
