#pragma once
// Error numbers of the data layer. Failures are thrown as AppError (number, description); the
// numbers that callers test keep the values the program has always used. The description of a
// failure the database reported is an Italian text, then on a second line the database's own text
// and code ("Dettaglio tecnico: ...").

#include <QtGlobal>

namespace DbError {
// A table opened by name does not exist (the caller creates it and opens again).
inline constexpr qint64 ObjectNotFound = 3011;
// A name that is not a valid table name (letters, digits and "_" only).
inline constexpr qint64 InvalidName = 3125;
// A row refused by a unique index, a relationship or a required column (hex 80004005).
inline constexpr qint64 RowRefused = -2147467259;
// A query meets a table that does not exist.
inline constexpr qint64 MissingTable = -2147217865;
// Any other failure of a statement; the description is the database's own text.
inline constexpr qint64 Failed = -2147217900;
// The file is not a database of ours (a foreign or damaged file, an empty file).
inline constexpr qint64 NotADatabase = 3343;
// The database is locked by another program for longer than the busy timeout.
inline constexpr qint64 Locked = 3260;
// The file cannot be written: a read-only file, folder or file system, or a connection that only reads.
inline constexpr qint64 ReadOnly = 3027;
// The disk is full (or the database reached its size limit).
inline constexpr qint64 DiskFull = 3026;
// The disk failed a read or a write.
inline constexpr qint64 DiskError = 3043;
// The file cannot be opened or created (a missing folder, no permission).
inline constexpr qint64 CannotOpen = 3051;
// A refusal of the whole file that may end by itself (a lock, a full or read-only disk, a disk error):
// writes refused for such a reason can be tried again later.
inline constexpr bool refusesWrites(qint64 number) {
    return number == Locked || number == ReadOnly || number == DiskFull || number == DiskError ||
           number == CannotOpen;
}
// The table asked for does not exist (a query that meets it, or a table opened by name).
inline constexpr bool missingTable(qint64 number) { return number == MissingTable || number == ObjectNotFound; }
// Recordset misuse.
inline constexpr qint64 NoCurrentRecord = 3021;     // at the end, or on a deleted row
inline constexpr qint64 ObjectClosed = 3704;        // operation on a closed recordset or connection
inline constexpr qint64 ItemNotFound = 3265;        // unknown column or command name
inline constexpr qint64 InvalidArgument = 3001;     // a find criterion that is not "column = number"
inline constexpr qint64 NotUpdatable = 3251;        // edit of a read-only recordset
inline constexpr qint64 EditPending = 3219;         // requery while an edit is pending
inline constexpr qint64 RowNotFound = -2147217864;  // the row to update or delete is gone
}  // namespace DbError
