#pragma once
// What the two totals views share: the title row, the date row, the grid fg on a RisultatiModel,
// the column widths and row height kept in the configuration file, the double click that opens
// the tag's view, and saving the layout when the view loses activation.
#include <QDateTime>
#include <QPointer>

#include "RisultatiModel.h"
#include "ViewWindow.h"

class QLabel;
class frmMain;
class QTableView;

class VistaTotali : public ViewWindow {
    Q_OBJECT
public:
    ~VistaTotali() override;

    QDateTime DataOra() const { return m_DataOra; }
    QTableView* grid() const { return fg; }
    RisultatiModel* model() const { return model_; }

    // Writes the widths of the kept columns and the row height into the view's section.
    void Form_Deactivate();
    void fg_DblClick(int row);

protected:
    // etichettaTitolo: "Pagina:" or "Report:"; etichettaGiorni: the name of the days label.
    VistaTotali(const QString& name, const QString& etichettaTitolo, const QString& etichettaGiorni,
                int colonneSalvate, QWidget* parent);

    // Widths of the kept columns and every row's height from the configuration file.
    void applicaLayout();
    // The date row from m_DataOra: the long date, the time in `formatoOra` and the time since the
    // month began.
    void mostraDataOra(const QString& formatoOra);
    // True when `adesso` lies in another day than the one the report table was filled for
    // (m_Riempita). A day starts OraInizioFinestra after midnight: by then every tag has rolled its
    // running totals over into it.
    bool giornoCambiato(const QDateTime& adesso) const;
    // Reads the report table into the grid again (with these columns, when given), the column
    // widths kept as they are.
    void ricaricaGriglia(const QString& tabella, const QVector<RisultatiModel::Colonna>& colonne = {});
    // Text and key of the main tree's selected node.
    QString testoNodoSelezionato() const;
    QString chiaveNodoSelezionato() const;
    // The main window that hosts the view.
    frmMain* principale() const;

    void hideEvent(QHideEvent* event) override;

    QDateTime m_DataOra;
    // The moment the view's report table was last filled for.
    QDateTime m_Riempita;
    QLabel* lblData;
    QLabel* lblOra;
    QLabel* lblGiorni;
    QTableView* fg;
    RisultatiModel* model_;

private:
    QMetaObject::Connection focus_;
    int colonneSalvate_;
    bool formattando_ = false;
    bool modificato_ = false;
};
