#pragma once
// Error numbers of the data layer. Failures are thrown as AppError (number, description); the
// numbers that callers test keep the values the program has always used.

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
// Recordset misuse.
inline constexpr qint64 NoCurrentRecord = 3021;     // at the end, or on a deleted row
inline constexpr qint64 ObjectClosed = 3704;        // operation on a closed recordset or connection
inline constexpr qint64 ItemNotFound = 3265;        // unknown column or command name
inline constexpr qint64 InvalidArgument = 3001;     // a find criterion that is not "column = number"
inline constexpr qint64 NotUpdatable = 3251;        // edit of a read-only recordset
inline constexpr qint64 EditPending = 3219;         // requery while an edit is pending
inline constexpr qint64 RowNotFound = -2147217864;  // the row to update or delete is gone
}  // namespace DbError
