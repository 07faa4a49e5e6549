#pragma once
// Table names that reach SQL text. A name is accepted only when it holds ASCII letters, digits
// and "_" (the form of a tag name); it is then written as a quoted identifier. Values never go
// into SQL text: they are bound as parameters.

#include <QString>

// The longest table name accepted.
inline constexpr int MaxTableNameLength = 64;

// True for a non-empty name made of letters, digits and "_" only, at most MaxTableNameLength long.
bool isSafeTableName(const QString& name);

// The name checked by isSafeTableName and quoted as an identifier ("Name").
// Throws AppError(DbError::InvalidName) for any other name.
QString quotedTableName(const QString& name);
