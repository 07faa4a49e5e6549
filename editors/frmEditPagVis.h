#pragma once
// The page editor, title " Configurazione Report", always modal: adds and deletes pages, and adds,
// removes and reorders the tags of the selected page. Every change is written at once.
#include <QDialog>

class KeyedList;
class QFrame;
class QLabel;
class QPushButton;

class frmEditPagVis : public QDialog {
    Q_OBJECT
public:
    explicit frmEditPagVis(QWidget* parent = nullptr);
    ~frmEditPagVis() override;

    // Handlers.
    void lvPagine_Click();
    void cmdAggiungi_Click();
    void cmdElimina_Click();
    void cmdChiudi_Click();
    void cmdAdd_Click();
    void cmdRemove_Click();
    void cmdSu_Click();
    void cmdGiu_Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void Form_Unload();
    void Form_Resize();
    void CaricaPagine(int position);
    void CaricaTagPagina(qint32 ID_Pagina);
    void CaricaTagDisponibili();
    bool TagInPagina(qint32 ID_Tag) const;
    static void SelezionaRiga(KeyedList& list);
    qint32 paginaSelezionata() const;

    KeyedList* lvPagine_;
    KeyedList* lvTag_;
    KeyedList* lvPagineTag_;
    QLabel* lblPagine_;
    QLabel* lblTag_;
    QLabel* lblPagineTag_;
    QFrame* Linea_;
    QPushButton* cmdAdd_;
    QPushButton* cmdRemove_;
    QPushButton* cmdSu_;
    QPushButton* cmdGiu_;
    QWidget* pic_;
    QString ultimoNome_;
    bool loaded_ = false;
};
