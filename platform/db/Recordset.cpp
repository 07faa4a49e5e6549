/*
 * Implements the recordset over SQLite: Open reads every row of its source into memory, with each
 * table row's rowid kept beside it, and navigation, Field and Find then work on that copy. Edits
 * collect in a buffer of the current row with a mask of changed columns; Update writes only those
 * columns by rowid and reads the row back, Delete removes it by rowid. A find index of numbers is
 * built on the first Find of a column and kept in step by inserts and updates. Moving, Find and
 * GetRows commit a pending edit first.
 */
#include "Recordset.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "AppError.h"
#include "Connection.h"
#include "DbError.h"
#include "SqlNames.h"
#include "detail/Sqlite.h"

using dbdetail::ConnectionState;
using dbdetail::Context;
using dbdetail::StmtUse;

namespace {
// Doubling embedded quotes keeps any column name a single SQL identifier: the name a"b becomes
// "a""b".
QString quoteColumn(const QString& name) {
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

[[noreturn]] void noCurrentRecord() {
    throw AppError(DbError::NoCurrentRecord,
                   QStringLiteral("BOF o EOF è True oppure il record corrente è stato eliminato."));
}

// The number a Find compares in a value, if it has one.
std::optional<double> findNumber(const QVariant& v) {
    // A null never matches; text that converts is compared as its number, so the text 12 matches
    // 12.
    if (v.isNull()) return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || std::isnan(d)) return std::nullopt;  // NaN equals nothing
    return d;
}
}  // namespace

Recordset::Recordset(QString name) : name_(std::move(name)) {}
Recordset::~Recordset() = default;

// Only records the source; nothing is read until Open, and the connection state is locked again at
// each use, so a recordset that outlives its connection fails with ObjectClosed.
void Recordset::setSource(Connection& connection, SourceKind kind, const QString& source, LockType lock) {
    state_ = connection.state();
    kind_ = kind;
    source_ = source;
    lock_ = lock;
}

std::shared_ptr<ConnectionState> Recordset::liveState() const {
    auto state = state_.lock();
    if (!state)
        throw AppError(DbError::ObjectClosed,
                       QStringLiteral("Operazione non consentita se l'oggetto è chiuso."));
    // A connection still closed is opened on the recordset's first use.
    if (!state->isOpen()) state->open();
    return state;
}

void Recordset::requireOpen() const {
    if (!open_)
        throw AppError(DbError::ObjectClosed,
                       QStringLiteral("Operazione non consentita se l'oggetto è chiuso."));
}

void Recordset::requireRow() const {
    requireOpen();
    // A row being added needs no current row; otherwise the position must be on an existing row
    // that was not just deleted.
    if (editMode_ == EditMode::Add) return;
    if (deletedCurrent_ || current_ >= rows_.size()) noCurrentRecord();
}

void Recordset::requireWritable() const {
    requireOpen();
    // Only table sources can be written, since writes address rows by table name and rowid;
    // queries and SQL statements cannot.
    const bool table = kind_ == SourceKind::Table || kind_ == SourceKind::AppendOnlyTable;
    if (!table || lock_ == LockType::ReadOnly)
        throw AppError(DbError::NotUpdatable,
                       QStringLiteral("Il Recordset corrente non supporta l'aggiornamento."));
}

QString Recordset::selectList() const {
    QStringList names;
    for (const Column& c : columns_) names << quoteColumn(c.name);
    return names.join(QLatin1String(", "));
}

void Recordset::readRows(std::shared_ptr<ConnectionState> state) {
    QByteArray sql;
    Context context = Context::Query;
    switch (kind_) {
        case SourceKind::Table:
            // rowid is read as column 0 so that edits and deletes can address the row; ordering by
            // it gives a stable order.
            sql = ("SELECT rowid, * FROM " + quotedTableName(source_) + " ORDER BY rowid").toUtf8();
            break;
        case SourceKind::Query:
            // A Query source is read by name like a table, but without rowid, so it cannot be
            // edited.
            sql = ("SELECT * FROM " + quotedTableName(source_)).toUtf8();
            break;
        case SourceKind::Sql:
            sql = source_.toUtf8();
            break;
        case SourceKind::AppendOnlyTable:
            // Run (reading nothing) so that a database locked by another program fails the open.
            sql = ("SELECT * FROM " + quotedTableName(source_) + " LIMIT 0").toUtf8();
            context = Context::OpenTable;
            break;
    }
    sqlite3* db = state->db.get();
    StmtUse use(state->prepareCached(sql, context));
    sqlite3_stmt* stmt = use.get();
    // For a table, column 0 is the rowid, kept in rowids_ and not among the fields.
    const int first = kind_ == SourceKind::Table ? 1 : 0;
    const int count = sqlite3_column_count(stmt);

    QVector<Column> columns;
    for (int i = first; i < count; ++i) {
        Column c;
        c.name = QString::fromUtf8(sqlite3_column_name(stmt, i));
        const char* decl = sqlite3_column_decltype(stmt, i);
        c.isDate = dbdetail::isDateType(decl);
        c.isYesNo = dbdetail::isYesNoType(decl);
        // onOff marks columns declared ONOFF, which FieldFormat reports as On/Off.
        c.onOff = decl && QByteArray(decl).toUpper() == "ONOFF";
        columns << c;
    }
    QVector<QVector<QVariant>> rows;
    QVector<qint64> rowids;
    if (kind_ == SourceKind::AppendOnlyTable) {
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE) dbdetail::throwError(db, rc, context);
    } else {
        // Only an Sql source takes parameters; the others bind an empty list.
        dbdetail::bindAll(db, stmt, kind_ == SourceKind::Sql ? parameters_ : QVariantList());
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            QVector<QVariant> row;
            row.reserve(count - first);
            for (int i = first; i < count; ++i) row << dbdetail::columnValue(stmt, i);
            rows << std::move(row);
            if (first) rowids << sqlite3_column_int64(stmt, 0);
        }
        if (rc != SQLITE_DONE) dbdetail::throwError(db, rc, context);
    }
    // Rows and columns are assigned only after the whole read succeeded; the find index is dropped
    // because the row numbers changed.
    columns_ = std::move(columns);
    rows_ = std::move(rows);
    rowids_ = std::move(rowids);
    findIndex_.reset();
}

void Recordset::Open() {
    Close();  // a failed (re)open leaves it closed, never with stale rows
    auto state = liveState();
    readRows(state);
    open_ = true;
    // The position starts at the first row; with no rows that is already EOF.
    current_ = 0;
    deletedCurrent_ = false;
}

void Recordset::Close() {
    if (!open_) return;
    editMode_ = EditMode::None;
    buffer_.clear();
    changed_.clear();
    rows_.clear();
    rowids_.clear();
    columns_.clear();
    findIndex_.reset();
    open_ = false;
    current_ = 0;
    deletedCurrent_ = false;
}

int Recordset::RecordCount() const {
    requireOpen();
    return int(rows_.size());
}

void Recordset::commitPendingOnMove() {
    if (editMode_ != EditMode::None) Update();
}

void Recordset::MoveFirst() {
    requireOpen();
    commitPendingOnMove();
    current_ = 0;
    deletedCurrent_ = false;
}

void Recordset::MoveNext() {
    requireOpen();
    // Moving past EOF fails, except right after a Delete, where the position already holds the row
    // that followed.
    if (!deletedCurrent_ && current_ >= rows_.size()) noCurrentRecord();
    commitPendingOnMove();
    if (deletedCurrent_)
        deletedCurrent_ = false;  // the row after the deleted one is already in place
    else
        ++current_;
}

bool Recordset::Eof() const {
    requireOpen();
    return !deletedCurrent_ && current_ >= rows_.size();
}

bool Recordset::Bof() const {
    requireOpen();
    // Bof is true only for an empty recordset; there is no position before the first row.
    return rows_.isEmpty();
}

int Recordset::FieldCount() const {
    requireOpen();
    return int(columns_.size());
}

QString Recordset::FieldName(int index) const {
    requireOpen();
    if (index < 0 || index >= columns_.size())
        throw AppError(DbError::ItemNotFound,
                       QStringLiteral("Impossibile trovare l'elemento %1 nell'insieme.").arg(index));
    return columns_[index].name;
}

QString Recordset::FieldFormat(int index) const {
    // FieldName does the checks of openness and range.
    FieldName(index);
    return columns_[index].onOff ? QStringLiteral("On/Off") : QString();
}

int Recordset::FieldIndex(const QString& name) const {
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int Recordset::columnOrThrow(const QString& name) const {
    requireOpen();
    const int i = FieldIndex(name);
    if (i < 0)
        throw AppError(DbError::ItemNotFound,
                       QStringLiteral("Impossibile trovare l'elemento '%1' nell'insieme.").arg(name));
    return i;
}

QVariant Recordset::Field(const QString& name) const { return Field(columnOrThrow(name)); }

QVariant Recordset::Field(int index) const {
    // FieldName checks the index first; during an edit the value comes from the buffer, so a value
    // set but not yet updated is seen.
    FieldName(index);
    requireRow();
    const QVariant& value = editMode_ != EditMode::None ? buffer_[index] : rows_[current_][index];
    // Date columns are converted on each read; the stored value stays as it was read.
    return columns_[index].isDate ? dbdetail::dateValue(value) : value;
}

void Recordset::setField(const QString& name, const QVariant& value) { setField(columnOrThrow(name), value); }

void Recordset::setField(int index, const QVariant& value) {
    FieldName(index);
    requireWritable();
    requireRow();
    // The first setField of an edit copies the current row into the buffer and starts the mask of
    // changed columns.
    if (editMode_ == EditMode::None) {
        editMode_ = EditMode::InProgress;
        buffer_ = rows_[current_];
        changed_ = QVector<bool>(columns_.size(), false);
    }
    QVariant stored = value;
    // A Bool written to a yes/no column is stored as -1 for true and 0 for false.
    if (columns_[index].isYesNo && value.typeId() == QMetaType::Bool) stored = value.toBool() ? -1 : 0;
    buffer_[index] = stored;
    changed_[index] = true;
}

void Recordset::AddNew() {
    requireWritable();
    commitPendingOnMove();
    editMode_ = EditMode::Add;
    // An added row starts with every column null, and only columns set afterwards appear in the
    // INSERT.
    buffer_ = QVector<QVariant>(columns_.size());
    changed_ = QVector<bool>(columns_.size(), false);
}

// A closed recordset reports no edit.
int Recordset::EditMode() const { return open_ ? editMode_ : EditMode::None; }

void Recordset::CancelUpdate() {
    requireOpen();
    editMode_ = EditMode::None;
    buffer_.clear();
    changed_.clear();
}

// Reads a row again by rowid, in the order of columns_; a row that has gone yields an empty
// vector.
QVector<QVariant> Recordset::readRow(qint64 rowid) {
    auto state = liveState();
    const QByteArray sql =
        ("SELECT " + selectList() + " FROM " + quotedTableName(source_) + " WHERE rowid = ?").toUtf8();
    StmtUse use(state->prepareCached(sql));
    sqlite3_bind_int64(use.get(), 1, rowid);
    QVector<QVariant> row;
    const int rc = sqlite3_step(use.get());
    if (rc == SQLITE_ROW) {
        for (int i = 0; i < columns_.size(); ++i) row << dbdetail::columnValue(use.get(), i);
    } else if (rc != SQLITE_DONE) {
        dbdetail::throwError(state->db.get(), rc);
    }
    return row;
}

void Recordset::Update() {
    requireWritable();
    if (editMode_ == EditMode::None) return;
    auto state = liveState();
    sqlite3* db = state->db.get();
    const QString table = quotedTableName(source_);

    QStringList names;
    QVector<int> indexes;
    // Only changed columns are written, so the others keep their default or stored value.
    for (int i = 0; i < columns_.size(); ++i)
        if (changed_[i]) {
            names << quoteColumn(columns_[i].name);
            indexes << i;
        }

    if (editMode_ == EditMode::Add) {
        QByteArray sql;
        if (names.isEmpty()) {
            // An added row with nothing set still inserts, with every column at its default.
            sql = ("INSERT INTO " + table + " DEFAULT VALUES").toUtf8();
        } else {
            QStringList marks;
            for (int k = 0; k < names.size(); ++k) marks << QStringLiteral("?");
            sql = ("INSERT INTO " + table + " (" + names.join(QLatin1String(", ")) + ") VALUES (" +
                   marks.join(QLatin1String(", ")) + ")")
                      .toUtf8();
        }
        qint64 rowid;
        {
            StmtUse use(state->prepareCached(sql));
            for (int k = 0; k < indexes.size(); ++k)
                dbdetail::bindValue(db, use.get(), k + 1, buffer_[indexes[k]], columns_[indexes[k]].isYesNo);
            const int rc = sqlite3_step(use.get());
            if (rc != SQLITE_DONE) dbdetail::throwError(db, rc);
            rowid = sqlite3_last_insert_rowid(db);
        }
        editMode_ = EditMode::None;
        buffer_.clear();
        changed_.clear();
        // An append-only recordset keeps no rows, so the new row is not read back.
        if (kind_ == SourceKind::AppendOnlyTable) return;
        // Reading the row back shows the defaults and values the database filled in; the row
        // becomes current and enters the find index.
        rows_ << readRow(rowid);
        rowids_ << rowid;
        current_ = int(rows_.size()) - 1;
        indexRow(current_);
        deletedCurrent_ = false;
        return;
    }

    // An edit of the current row.
    const qint64 rowid = rowids_[current_];
    // An edit that changed nothing skips the UPDATE but still ends the edit and rereads the row.
    if (!names.isEmpty()) {
        QStringList sets;
        for (const QString& n : names) sets << n + QStringLiteral(" = ?");
        const QByteArray sql =
            ("UPDATE " + table + " SET " + sets.join(QLatin1String(", ")) + " WHERE rowid = ?").toUtf8();
        StmtUse use(state->prepareCached(sql));
        for (int k = 0; k < indexes.size(); ++k)
            dbdetail::bindValue(db, use.get(), k + 1, buffer_[indexes[k]], columns_[indexes[k]].isYesNo);
        sqlite3_bind_int64(use.get(), int(indexes.size()) + 1, rowid);
        const int rc = sqlite3_step(use.get());
        if (rc != SQLITE_DONE) dbdetail::throwError(db, rc);
        // No changed row means the row was deleted since it was read.
        if (sqlite3_changes(db) == 0)
            throw AppError(DbError::RowNotFound,
                           QStringLiteral("Impossibile trovare la riga da aggiornare."));
    }
    editMode_ = EditMode::None;
    buffer_.clear();
    changed_.clear();
    QVector<QVariant> fresh = readRow(rowid);
    // If the row has gone, the copy in memory is kept as it was.
    if (!fresh.isEmpty()) {
        // The index entry is removed under the old value before the row is replaced, then added
        // under the new one.
        unindexRow(current_);
        rows_[current_] = std::move(fresh);
        indexRow(current_);
    }
}

void Recordset::Delete() {
    requireWritable();
    // Deleting a row being added only cancels it; nothing was written.
    if (editMode_ == EditMode::Add) {
        CancelUpdate();
        return;
    }
    requireRow();
    editMode_ = EditMode::None;
    buffer_.clear();
    changed_.clear();
    auto state = liveState();
    sqlite3* db = state->db.get();
    const QByteArray sql = ("DELETE FROM " + quotedTableName(source_) + " WHERE rowid = ?").toUtf8();
    {
        StmtUse use(state->prepareCached(sql));
        sqlite3_bind_int64(use.get(), 1, rowids_[current_]);
        const int rc = sqlite3_step(use.get());
        if (rc != SQLITE_DONE) dbdetail::throwError(db, rc);
        if (sqlite3_changes(db) == 0)
            throw AppError(DbError::RowNotFound, QStringLiteral("Impossibile trovare la riga da eliminare."));
    }
    // The next row slides into the current position; deletedCurrent_ makes the next MoveNext stay
    // on it.
    rows_.remove(current_);
    rowids_.remove(current_);
    findIndex_.reset();  // the rows after it move up
    deletedCurrent_ = true;
}

void Recordset::Find(const QString& criterion) {
    requireOpen();
    // Only "column = number" criteria, such as ID_Tag = 12 or x = -1.5.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*([-+]?[0-9]+(?:\\.[0-9]+)?)\\s*$"));
    const auto match = pattern.match(criterion);
    if (!match.hasMatch())
        throw AppError(DbError::InvalidArgument,
                       QStringLiteral("Criterio di ricerca non valido: '%1'.").arg(criterion));
    const int column = columnOrThrow(match.captured(1));
    const double wanted = match.captured(2).toDouble();
    commitPendingOnMove();
    // The search starts at the current row, which after a Delete is the row that followed.
    deletedCurrent_ = false;
    // The index is rebuilt when the column changes: (number, row) pairs sorted, so rows with the
    // same number lie in row order.
    if (!findIndex_ || findIndex_->column != column) {
        findIndex_.emplace();
        findIndex_->column = column;
        auto& rows = findIndex_->rows;
        for (int row = 0; row < rows_.size(); ++row)
            if (const auto d = findNumber(rows_[row][column])) rows.emplace_back(*d, row);
        std::sort(rows.begin(), rows.end());
    }
    // The first row from the current one on that holds the number.
    const auto& rows = findIndex_->rows;
    // Seeking (wanted, current_) finds the first row at or after the current one with that number:
    // with 12 in rows 2 and 5 and current row 3, it lands on row 5; no match moves the position to
    // EOF.
    const auto it = std::lower_bound(rows.begin(), rows.end(), std::make_pair(wanted, current_));
    current_ = it != rows.end() && it->first == wanted ? it->second : int(rows_.size());
}

void Recordset::indexRow(int row) {
    // Without an index there is nothing to keep in step; rows whose value has no number are never
    // indexed.
    if (!findIndex_) return;
    if (const auto d = findNumber(rows_[row][findIndex_->column])) {
        auto& rows = findIndex_->rows;
        const auto entry = std::make_pair(*d, row);
        rows.insert(std::lower_bound(rows.begin(), rows.end(), entry), entry);
    }
}

void Recordset::unindexRow(int row) {
    if (!findIndex_) return;
    if (const auto d = findNumber(rows_[row][findIndex_->column])) {
        auto& rows = findIndex_->rows;
        const auto it = std::lower_bound(rows.begin(), rows.end(), std::make_pair(*d, row));
        // Only the entry of that exact row is removed, not another row with the same number.
        if (it != rows.end() && it->second == row) rows.erase(it);
    }
}

void Recordset::Requery() {
    requireOpen();
    // A pending edit must be updated or cancelled first.
    if (editMode_ != EditMode::None)
        throw AppError(DbError::EditPending,
                       QStringLiteral("Operazione non consentita durante una modifica."));
    // Open reads everything again and returns to the first row.
    Open();
}

QVector<QVector<QVariant>> Recordset::GetRows() {
    requireOpen();
    commitPendingOnMove();
    deletedCurrent_ = false;
    // Column-major: result[c] holds column c for each row from the current one to the end, and the
    // position ends at EOF.
    QVector<QVector<QVariant>> result(columns_.size());
    for (; current_ < rows_.size(); ++current_)
        for (int c = 0; c < columns_.size(); ++c)
            result[c] << (columns_[c].isDate ? dbdetail::dateValue(rows_[current_][c]) : rows_[current_][c]);
    return result;
}
