/*
 * Holds a report table's rows as strings for a grid, with one background colour per cell.
 * setColonne fixes the columns and empties the rows, so carica must follow it. carica copies the
 * chosen fields of each record into righe_ and sizes sfondi_ to match, with invalid colours. Views
 * read both through data. setCella rewrites cells without notifying anyone, and fineAggiornamento
 * then signals one whole column.
 */
#include "RisultatiModel.h"

#include <QBrush>

#include "AppError.h"
#include "DataStore.h"
#include "modADODB.h"

// Clears the rows as well, since their fields were picked for the old columns.
void RisultatiModel::setColonne(const QVector<Colonna>& colonne) {
    beginResetModel();
    colonne_ = colonne;
    righe_.clear();
    sfondi_.clear();
    endResetModel();
}

void RisultatiModel::carica(const QString& tabella) {
    // Rows are gathered locally, so the view keeps showing the old ones until the reset below.
    QVector<QStringList> righe;
    try {
        Recordset& rs = DE().recordset(tabella);
        ApriRs(rs);
        if (rs.isOpen() && rs.RecordCount() > 0) {
            QVector<int> indici;
            // Maps each column to its field index once; the fixed column gets -1 and shows an
            // empty cell.
            for (const Colonna& c : colonne_) indici << (c.campo.isEmpty() ? -1 : rs.FieldIndex(c.campo));
            for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
                QStringList riga;
                for (int i : indici) riga << (i < 0 ? QString() : rs.Field(i).toString());
                righe << riga;
            }
        }
        ChiudiRs(rs);
    } catch (const AppError&) {
        // A read failure leaves an empty grid rather than partial rows.
        righe.clear();
    }
    beginResetModel();
    righe_ = std::move(righe);
    // Every cell starts with an invalid colour, which means it has no background of its own.
    sfondi_ = QVector<QVector<QColor>>(righe_.size(), QVector<QColor>(colonne_.size()));
    endResetModel();
}

int RisultatiModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(righe_.size()); }
int RisultatiModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(colonne_.size()); }

QVariant RisultatiModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= righe_.size() || index.column() >= colonne_.size()) return {};
    switch (role) {
        case Qt::DisplayRole: return righe_.at(index.row()).value(index.column());
        case Qt::TextAlignmentRole: return QVariant::fromValue(colonne_.at(index.column()).allineamento | Qt::AlignVCenter);
        case Qt::BackgroundRole: {
            // Column 0 is always grey, whatever setCella stored for it.
            if (index.column() == 0) return QBrush(QColor(0xE0, 0xE0, 0xE0));
            const QColor c = sfondi_.at(index.row()).at(index.column());
            return c.isValid() ? QVariant(QBrush(c)) : QVariant();
        }
        default: return {};
    }
}

QVariant RisultatiModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= colonne_.size()) return {};
    if (role == Qt::DisplayRole) return colonne_.at(section).intestazione;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(colonne_.at(section).allineamento | Qt::AlignVCenter);
    return {};
}

QString RisultatiModel::testo(int row, int column) const {
    if (row < 0 || row >= righe_.size()) return {};
    return righe_.at(row).value(column);
}

QColor RisultatiModel::sfondo(int row, int column) const {
    if (row < 0 || row >= sfondi_.size() || column < 0 || column >= colonne_.size()) return {};
    return sfondi_.at(row).at(column);
}

void RisultatiModel::setCella(int row, int column, const QString& text, const QColor& background) {
    if (row < 0 || row >= righe_.size() || column < 0 || column >= colonne_.size()) return;
    QStringList& r = righe_[row];
    while (r.size() <= column) r << QString();
    r[column] = text;
    sfondi_[row][column] = background;
}

void RisultatiModel::fineAggiornamento(int column) {
    if (righe_.isEmpty() || column < 0 || column >= colonne_.size()) return;
    // One signal covers the whole column, for example rows 0 to 9 when there are ten rows, instead
    // of one signal per setCella.
    emit dataChanged(index(0, column), index(int(righe_.size()) - 1, column),
                     {Qt::DisplayRole, Qt::BackgroundRole});
}
