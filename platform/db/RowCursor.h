#pragma once
// Steps through the rows of one query without copying them: for long ordered reads (the totals
// over a window) where a client-side recordset of QVariants would cost more than the work.
// A date column is read as the instant it names (whole seconds since the epoch, as stored), so
// that dates can be compared without being converted. One thread at a time per connection.

#include <QString>
#include <QVariantList>
#include <memory>

class Connection;

class RowCursor {
public:
    // Prepares and binds sql (positional "?" parameters, dates bound as every other value).
    RowCursor(Connection& connection, const QString& sql, const QVariantList& parameters = {});
    ~RowCursor();
    RowCursor(const RowCursor&) = delete;
    RowCursor& operator=(const RowCursor&) = delete;

    // Moves to the next row; false at the end, and from then on. Errors throw AppError.
    bool next();
    bool isNull(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    qint64 instant(int column) const { return integer(column); }

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
