#pragma once
// The rows of a report table (RisultatiPagina or RisultatiMensili) for a totals grid: column 0 is
// the fixed column with an empty header, the others show the table's fields in the order the grid
// names them. The rows are read once per fill, in the table's order; cells of one column can be
// rewritten (the current values) with their background colour.
#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>
#include <QVector>

class RisultatiModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Colonna {
        QString intestazione;
        QString campo;  // empty for the fixed column
        Qt::Alignment allineamento = Qt::AlignLeft;
    };

    explicit RisultatiModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setColonne(const QVector<Colonna>& colonne);
    // Reads every row of the report table of DE; a table that cannot be read leaves no rows.
    void carica(const QString& tabella);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    QString testo(int row, int column) const;
    QColor sfondo(int row, int column) const;
    // Rewrites one cell; the views are told once per call of fineAggiornamento.
    void setCella(int row, int column, const QString& text, const QColor& background);
    void fineAggiornamento(int column);

private:
    QVector<Colonna> colonne_;
    QVector<QStringList> righe_;
    QVector<QVector<QColor>> sfondi_;  // per row, per column; invalid: the grid's own
};
