/*
 * Ties the shared name chooser to the category table and DE's rsCategorie. After a rename, it puts
 * the new name on the category's node in the main tree when that node exists.
 */
#include "frmCategorie2.h"

#include <QTreeWidgetItem>

#include "DataStore.h"
#include "ListSupport.h"
#include "modKEYID.h"

frmCategorie2::frmCategorie2(QWidget* parent)
    : SceltaNomi(QStringLiteral("frmCategorie2"), QStringLiteral("Categorie"), TabellaNomi::Categorie(), parent) {
    setWindowTitle(QStringLiteral("  Categorie"));
}

QString frmCategorie2::SelezionaCategoria(const QString& ID) { return Scegli(ID, DE().rsCategorie()); }

void frmCategorie2::dopoRinomina(const NomeCambiato& changed) {
    if (QTreeWidgetItem* node = nodoAlbero(KeyCat(changed.ID))) node->setText(0, changed.nome);
}
