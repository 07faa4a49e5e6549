#pragma once
// The tag list: the tags of the open configuration, all or those of one category, each with an
// icon for its live state; from it the user adds OPC and virtual tags, deletes tags and opens a
// tag's live sheet. Shown in the main window's view area, or on its own as a modal window.
#include <QStringList>
#include <vector>

#include "ViewWindow.h"

class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;
class QWidget;

class frmViewTag : public ViewWindow {
    Q_OBJECT
    Q_PROPERTY(bool Modifica READ Modifica WRITE setModifica)
    Q_PROPERTY(int ID_Categoria READ ID_Categoria WRITE setID_Categoria)
public:
    explicit frmViewTag(QWidget* parent = nullptr);
    ~frmViewTag() override;

    bool Modifica() const { return modifica_; }
    void setModifica(bool on) { modifica_ = on; }
    // -1: every category.
    int ID_Categoria() const { return idCategoria_; }
    void setID_Categoria(int id) { idCategoria_ = id; }

    // The single modal instance of the configuration menu (all tags).
    static void MostraModale(QWidget* parent);

    // Fills the list (on the first showing; again after a deletion).
    void Form_Load();
    void CaricaLista();
    // Redraws the state icons from the tags' current flags (the main window calls it with its own
    // icon refresh).
    Q_INVOKABLE void AggiornaIcone();

    // Handlers.
    void cmdAggiungi_Click();
    void cmdAggiungiVir_Click();
    void cmdElimina_Click();
    void cmdChiudi_Click();
    void lv_DblClick();
    void lv_ColumnClick(int column);

    QTreeWidget* lv() const { return lv_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class ListLayout;
    class WindowLayout;
    void aggiungi(bool virtuale);
    void salvaColonne();
    void AggiornaRiga(QTreeWidgetItem* item, const class Tag& tag, const QString& categoria);

    bool modifica_ = false;
    int idCategoria_ = -1;
    bool caricata_ = false;
    int sortKey_ = 0;
    int sortOrder_ = 0;
    QTreeWidget* lv_;
    QWidget* fraPulsanti_;
    QPushButton* cmdAggiungi_;
    QPushButton* cmdAggiungiVir_;
    QPushButton* cmdElimina_;
    QPushButton* cmdChiudi_;
};
