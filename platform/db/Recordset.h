#pragma once
// A client-side static recordset (the part of ADO's Recordset that the program uses): its rows
// are read once when it opens, so the row count is exact; edits, new rows and deletions are
// written to the table at once and kept in the local rows.
//
// Sources: a table (editable unless read-only), a saved query or SQL text (read-only), or a table
// opened for appending only (no rows are read; only AddNew and Update work).
// Values are QVariant: numbers, text, QDateTime for date columns (stored as the instant, StoredTime.h), -1/0 for
// yes/no columns, a null QVariant for Null. Column names match without regard to case.
// Misuse and database failures throw AppError with the numbers of DbError.h.

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVector>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Connection;
namespace dbdetail {
struct ConnectionState;
}

enum class SourceKind { Table, Query, Sql, AppendOnlyTable };
enum class LockType { ReadOnly, Optimistic };

namespace EditMode {
inline constexpr int None = 0;
inline constexpr int InProgress = 1;
inline constexpr int Add = 2;
}  // namespace EditMode

class Recordset {
public:
    explicit Recordset(QString name = {});
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // The settings it opens with (ApriRs opens a closed recordset with them).
    void setSource(Connection& connection, SourceKind kind, const QString& source, LockType lock);
    void setParameters(const QVariantList& parameters) { parameters_ = parameters; }
    const QVariantList& Parameters() const { return parameters_; }
    const QString& Name() const { return name_; }
    const QString& Source() const { return source_; }
    SourceKind Kind() const { return kind_; }
    LockType Lock() const { return lock_; }

    // Reads the rows (opening the connection when needed) and moves to the first row.
    // Opening an open recordset reads it again.
    void Open();
    // Closes; a pending edit or new row is discarded. Does nothing when closed.
    void Close();
    bool isOpen() const { return open_; }
    int State() const { return open_ ? 1 : 0; }

    int RecordCount() const;
    void MoveFirst();
    void MoveNext();
    bool Eof() const;
    bool Bof() const;

    int FieldCount() const;
    QString FieldName(int index) const;
    // Index of a column by name (without regard to case), -1 when there is none.
    int FieldIndex(const QString& name) const;
    QVariant Field(const QString& name) const;
    QVariant Field(int index) const;
    // Writing a column of the current row starts an edit when none is pending.
    void setField(const QString& name, const QVariant& value);
    void setField(int index, const QVariant& value);
    // "On/Off" for a yes/no column meant to be shown that way, else empty.
    QString FieldFormat(int index) const;

    void AddNew();
    // Writes the pending new row or edit. A new row gets its AutoNumber key and stays current.
    void Update();
    void CancelUpdate();
    int EditMode() const;
    // Deletes the current row; the position moves to the row after it.
    void Delete();
    // From the current row forward, the first row whose column equals the number; criterion
    // "Column=Number" (blanks allowed). Without a match the recordset is at its end.
    void Find(const QString& criterion);
    // Reads the rows again with the same settings and moves to the first row.
    void Requery();
    // The rows from the current one to the end, as [column][row]; the recordset ends at its end.
    QVector<QVector<QVariant>> GetRows();

private:
    struct Column {
        QString name;
        bool isDate = false;
        bool isYesNo = false;
        bool onOff = false;
    };

    void requireOpen() const;
    void requireRow() const;
    void requireWritable() const;
    void readRows(std::shared_ptr<dbdetail::ConnectionState> state);
    std::shared_ptr<dbdetail::ConnectionState> liveState() const;
    int columnOrThrow(const QString& name) const;
    void commitPendingOnMove();
    QVector<QVariant> readRow(qint64 rowid);
    QString selectList() const;

    QString name_;
    std::weak_ptr<dbdetail::ConnectionState> state_;
    SourceKind kind_ = SourceKind::Table;
    QString source_;
    LockType lock_ = LockType::ReadOnly;
    QVariantList parameters_;

    bool open_ = false;
    QVector<Column> columns_;
    QVector<QVector<QVariant>> rows_;
    QVector<qint64> rowids_;       // table sources: the row identity of each local row
    int current_ = 0;              // index into rows_; == rows_.size() at the end
    bool deletedCurrent_ = false;  // the current row was deleted; current_ is the row after it

    int editMode_ = EditMode::None;
    QVector<QVariant> buffer_;
    QVector<bool> changed_;

    // The rows by the number in one column, for Find: (number, row) in order, made at the first
    // Find on that column and kept up to date as rows are added and edited.
    struct FindIndex {
        int column = -1;
        std::vector<std::pair<double, int>> rows;
    };
    std::optional<FindIndex> findIndex_;
    void indexRow(int row);
    void unindexRow(int row);
};
