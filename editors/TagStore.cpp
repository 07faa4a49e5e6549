#include "TagStore.h"

#include <QStringList>
#include <memory>

#include "AppError.h"
#include "DataStore.h"
#include "DbError.h"
#include "EditorSupport.h"
#include "EngineState.h"
#include "MainWindowLink.h"
#include "Recordset.h"
#include "Tag.h"
#include "Tags.h"
#include "modADODB.h"
#include "modKEYID.h"
#include "modTabelleDati.h"

QString tabellaDatiEsistente(const QString& nome) {
    for (const QString& t : dbDati().TableNames())
        if (t.compare(nome, Qt::CaseInsensitive) == 0) return t;
    return {};
}

bool tabellaDiMisura(const QString& tabella) {
    auto rs = dbDati().OpenQuery(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {tabella});
    QStringList cols;
    for (; !rs->Eof(); rs->MoveNext()) cols << rs->Field(0).toString().toLower();
    return cols == QStringList{QStringLiteral("data"), QStringLiteral("valore"), QStringLiteral("min"),
                               QStringLiteral("max"), QStringLiteral("fl"), QStringLiteral("frinf"),
                               QStringLiteral("frsup")};
}

bool assicuraTabellaDati(const QString& nome) {
    if (dbDati().TableExists(nome)) return false;
    CreaTabellaDati(nome);
    return true;
}

void rinominaTabellaDati(const QString& vecchio, const QString& nuovo) {
    // A missing table is renamed as an empty one, so the cached months move all the same.
    if (!dbDati().TableExists(vecchio)) CreaTabellaDati(vecchio);
    RinominaTabellaDati(vecchio, nuovo);
}

void eliminaTag(const QString& key) {
    const std::shared_ptr<Tag> tag = oTags().Item(key);  // kept alive until the tree lets it go
    if (!tag) throw AppError(91, QStringLiteral("Tag %1 non trovata").arg(key));
    DataEnvironment& de = DE();
    const bool eraAbilitata = tag->Enable();
    {
        editors::Transazione tx(de.Configurazione());
        Recordset& rs = de.rsTag();
        ApriRs(rs);
        if (rs.RecordCount() > 0) {
            rs.MoveFirst();
            rs.Find(QStringLiteral("ID_Tag=") + QString::number(IDKey(key)));
        }
        if (!rs.Eof()) rs.Delete();  // refused while another tag uses it
        ChiudiRs(rs);
        try {
            // No tick of the tag may write after its totals are gone (a virtual tag with a closed
            // period writes it on the way out, inside this transaction).
            tag->setEnable(false);
            de.Configurazione().Execute(QStringLiteral("DELETE FROM Totalizzazioni WHERE ID_Tag=?"), {tag->ID_Tag()});
            // The cached months are only a cache: dropped first, rebuilt on demand if the rest fails.
            // On the measurement database's own connection, the one the ticks write through.
            dbDati().Execute(QStringLiteral("DELETE FROM TotMensili WHERE (Tag = ?)"), {tag->Nome()});
            tx.commit();
        } catch (...) {
            if (eraAbilitata) tag->setEnable(true);
            // The recordset's rows may still show the row that was rolled back.
            ChiudiRs(rs);
            throw;
        }
    }
    if (MainWindowLink* link = mainWindowLink()) link->RimuoviNodoTag(key);
    oTags().Remove(key);
}
