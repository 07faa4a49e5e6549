/*
 * Reads and changes the tags of display pages in the configuration database, where each TagPagine
 * row's Ordine fixes its place on the page. Adding and moving first read the page's rows in the
 * order shown and renumber them 1..n when the values are not strictly rising within range. The
 * writes then run inside one savepoint, so a failure leaves nothing half done. Removal is a single
 * DELETE that leaves gaps. The page list comes from DE's shared recordset, and a page's tags from
 * a fresh read-only query.
 */
#include "PagineTag.h"

#include <QTreeWidgetItem>
#include <limits>
#include <vector>

#include "AppError.h"
#include "DataStore.h"
#include "ListSupport.h"
#include "EngineState.h"
#include "StoreBatch.h"
#include "modADODB.h"
#include "modKEYID.h"

namespace {

// The page's rows in the order the lists show them (ties, which the editor never makes, in the
// order of insertion).
const QString TagsInOrdine = QStringLiteral(
    "SELECT TagPagine.ID_Pagina, TagPagine.ID_Tag, Tag.Nome, TagPagine.Ordine "
    "FROM Tag INNER JOIN TagPagine ON Tag.ID_Tag = TagPagine.ID_Tag WHERE TagPagine.ID_Pagina=? "
    "ORDER BY TagPagine.Ordine, TagPagine.rowid");

struct Riga {
    qint32 ID_Tag;
    qint32 Ordine;
};

// Same order as TagsInOrdine, so index i here is the i-th row the list shows. A null Ordine is
// read as 0, which ordineSano then refuses.
std::vector<Riga> righePagina(qint32 ID_Pagina) {
    Recordset rs;
    rs.setSource(DE().Configurazione(), SourceKind::Sql,
                 QStringLiteral("SELECT ID_Tag, Ordine FROM TagPagine WHERE ID_Pagina=? ORDER BY Ordine, rowid"),
                 LockType::ReadOnly);
    rs.setParameters({ID_Pagina});
    rs.Open();
    std::vector<Riga> righe;
    for (; !rs.Eof(); rs.MoveNext())
        righe.push_back({rs.Field(0).toInt(), rs.Field(1).isNull() ? 0 : rs.Field(1).toInt()});
    rs.Close();
    return righe;
}

void scriviOrdine(qint32 ID_Pagina, qint32 ID_Tag, qint32 Ordine) {
    DE().Configurazione().Execute(
        QStringLiteral("UPDATE TagPagine Set Ordine=? WHERE (ID_Tag=?) AND (ID_Pagina=?)"), {Ordine, ID_Tag, ID_Pagina});
}

// Distinct, ascending and with room for one more: nothing to mend before a change.
bool ordineSano(const std::vector<Riga>& righe) {
    for (size_t i = 0; i < righe.size(); ++i) {
        // Examples: [1, 3, 7] passes, gaps allowed. [2, 2], [0, 1] and anything reaching 32767
        // fail, so last + 1 always stays below 32768.
        if (righe[i].Ordine < 1 || righe[i].Ordine >= std::numeric_limits<qint16>::max()) return false;
        if (i > 0 && righe[i].Ordine <= righe[i - 1].Ordine) return false;
    }
    return true;
}

// One UPDATE per row. The vector gets the new values too, so the caller's next step uses them.
void rinumera(qint32 ID_Pagina, std::vector<Riga>& righe) {
    for (size_t i = 0; i < righe.size(); ++i) {
        righe[i].Ordine = qint32(i + 1);
        scriviOrdine(ID_Pagina, righe[i].ID_Tag, righe[i].Ordine);
    }
}

// Runs the statements of one change as one transaction: all of them or none. The tick writes'
// open transaction is committed first, so that a failure here cannot undo theirs.
template <typename F>
auto inTransazione(F&& work) {
    storeBatch().commit();
    Connection& c = DE().Configurazione();
    c.Execute(QStringLiteral("SAVEPOINT PagineTag"));
    try {
        // The result type follows the lambda's, so the callers' lambdas return bool.
        auto result = work();
        c.Execute(QStringLiteral("RELEASE PagineTag"));
        return result;
    } catch (...) {
        // Failures of the rollback itself are swallowed, so the original exception is the one
        // rethrown.
        try {
            c.Execute(QStringLiteral("ROLLBACK TO PagineTag"));
            c.Execute(QStringLiteral("RELEASE PagineTag"));
        } catch (...) {
        }
        throw;
    }
}

}  // namespace

std::optional<qint32> CaricaPagine(KeyedList& lvPagine, int position) {
    lvPagine.clear();
    Recordset& rs = DE().rsPagineVisualizzazione();
    ApriRs(rs);
    if (rs.isOpen() && rs.RecordCount() > 0)
        for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
            lvPagine.addRow(KeyID(rs.Field(QStringLiteral("ID_Pagina")).toInt()), {rs.Field(QStringLiteral("Nome")).toString()});
    lvPagine.applySort();
    // A position of 0 or beyond the row count gives null, so the refilled list has no selection.
    QTreeWidgetItem* row = lvPagine.rowAt(position);
    if (!row) return std::nullopt;
    lvPagine.selectRow(row);
    // The ID comes from the row key through IDRiga's strict check.
    return IDRiga(KeyedList::keyOf(row));
}

void CaricaTagPagina(KeyedList& lvPagineTag, qint32 ID_Pagina) {
    Recordset rs;
    rs.setSource(DE().Configurazione(), SourceKind::Sql, TagsInOrdine, LockType::ReadOnly);
    rs.setParameters({ID_Pagina});
    rs.Open();
    // Taken before clear, which drops the selection. If that tag has left the page, nothing is
    // selected.
    const QString selected = lvPagineTag.selectedKey();
    lvPagineTag.clear();
    for (; !rs.Eof(); rs.MoveNext())
        lvPagineTag.addRow(KeyID(rs.Field(QStringLiteral("ID_Tag")).toInt()),
                           {rs.Field(QStringLiteral("Nome")).toString(), rs.Field(QStringLiteral("Ordine")).toString()});
    rs.Close();
    if (!selected.isEmpty()) lvPagineTag.selectKey(selected);
}

void AggiungiTagPagina(qint32 ID_Pagina, qint32 ID_Tag) {
    inTransazione([&] {
        std::vector<Riga> righe = righePagina(ID_Pagina);
        // Example: Ordine [0, 0] becomes [1, 2] and the new row gets 3. [1, 4] is kept and the new
        // row gets 5.
        if (!ordineSano(righe)) rinumera(ID_Pagina, righe);
        Recordset& rs = DE().rsTagPagine();
        ApriRs(rs);
        rs.AddNew();
        rs.setField(QStringLiteral("ID_Pagina"), ID_Pagina);
        rs.setField(QStringLiteral("ID_Tag"), ID_Tag);
        rs.setField(QStringLiteral("Ordine"), righe.empty() ? 1 : righe.back().Ordine + 1);
        try {
            rs.Update();
        } catch (...) {
            rs.CancelUpdate();
            throw;
        }
        return true;
    });
}

void RimuoviTagPagina(qint32 ID_Pagina, qint32 ID_Tag) {
    // A single statement, run without the savepoint and without committing the tick writes first.
    DE().Configurazione().Execute(QStringLiteral("DELETE FROM TagPagine WHERE (ID_Pagina=?) AND (ID_Tag=?)"),
                                  {ID_Pagina, ID_Tag});
}

bool SpostaTagPagina(qint32 ID_Pagina, qint32 ID_Tag, bool su) {
    return inTransazione([&] {
        std::vector<Riga> righe = righePagina(ID_Pagina);
        if (!ordineSano(righe)) rinumera(ID_Pagina, righe);
        size_t i = 0;
        while (i < righe.size() && righe[i].ID_Tag != ID_Tag) ++i;
        // A false result still releases the savepoint, so a renumbering done above is kept.
        if (i == righe.size()) return false;
        if (su) {
            if (i == 0) return false;
            // The pair takes o and o + 1 instead of swapping values. Example: A=1, B=3, C=4 with B
            // moved up gives B=1, A=2, C=4. Since values rise strictly, o + 1 never passes the
            // moved pair's higher value.
            const qint32 o = righe[i - 1].Ordine;
            scriviOrdine(ID_Pagina, ID_Tag, o);
            scriviOrdine(ID_Pagina, righe[i - 1].ID_Tag, o + 1);
        } else {
            if (i + 1 == righe.size()) return false;
            const qint32 o = righe[i].Ordine;
            scriviOrdine(ID_Pagina, ID_Tag, o + 1);
            scriviOrdine(ID_Pagina, righe[i + 1].ID_Tag, o);
        }
        return true;
    });
}
