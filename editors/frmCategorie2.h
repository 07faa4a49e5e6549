#pragma once
// The category chooser of the tag editor, title "  Categorie". Add, rename and delete work here
// as in the category list, so a category can be made and chosen in one visit; a rename also
// renames the category's node in the main tree.
#include "SceltaNomi.h"

class frmCategorie2 : public SceltaNomi {
    Q_OBJECT
public:
    explicit frmCategorie2(QWidget* parent = nullptr);

    // Shows the chooser modally on DE's rsCategorie with the category ID (decimal text)
    // preselected. Returns the chosen ID_Categoria as decimal text, or "" when the window was
    // closed without choosing.
    QString SelezionaCategoria(const QString& ID);

protected:
    void dopoRinomina(const NomeCambiato& changed) override;
};
