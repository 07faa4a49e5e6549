#pragma once
// The chooser of a table of names (categories or units): a modal window with the list, "&Aggiungi",
// "&Elimina", "&Chiudi" and "&Seleziona". It is loaded by each choice (size, place and list layout
// from its sections of the configuration file) and unloaded before the choice returns.
#include <QDialog>

#include "ListaNomi.h"

class KeyedList;
class QPushButton;
class QTreeWidgetItem;
class Recordset;

class SceltaNomi : public QDialog {
    Q_OBJECT
public:
    SceltaNomi(const QString& name, const QString& header, const TabellaNomi& tabella, QWidget* parent);
    ~SceltaNomi() override;

    // Handlers.
    void cmdAggiungi_Click();
    void cmdElimina_Click();
    void cmdChiudi_Click();
    void cmdSeleziona_Click();
    void lv_DblClick();

protected:
    // Shows the chooser on the recordset with the row of ID (decimal text) preselected; the chosen
    // row's ID as decimal text, or "" when the user closed it without choosing.
    QString Scegli(const QString& ID, Recordset& rs);
    // After a rename: the category chooser renames the category's tree node.
    virtual void dopoRinomina(const NomeCambiato&) {}

    void resizeEvent(QResizeEvent* event) override;

private:
    void Form_Load();
    void Form_Unload();
    void CaricaLista();
    void layoutControls();

    const TabellaNomi& tabella_;
    Recordset* rs_ = nullptr;
    bool Selezionato = false;
    bool loaded_ = false;
    KeyedList* lv_;
    QWidget* pic_;
};
