/*
 * Fills a keyed list from a table of names and runs the add, rename and delete flows on it through
 * one recordset. A TabellaNomi gives each flow its column names and texts. Every flow opens the
 * recordset with ApriRs before use, ends with a full refill and a new selection, and on an
 * AppError discards the pending change and shows a message instead of passing the error on.
 */
#include "ListaNomi.h"

#include <limits>

#include "AppError.h"
#include "ListSupport.h"
#include "MessageService.h"
#include "Recordset.h"
#include "modADODB.h"
#include "modKEYID.h"

// A function-local static, built on the first call and returned by reference, so callers may keep
// the reference.
const TabellaNomi& TabellaNomi::Categorie() {
    static const TabellaNomi t{QStringLiteral("ID_Categoria"), QStringLiteral("Categoria"),
                               QStringLiteral("Digitare il nome della Categoria:"), QStringLiteral("Categorie"),
                               QStringLiteral("Categoria presente in almeno una Tag.")};
    return t;
}

const TabellaNomi& TabellaNomi::UdM() {
    static const TabellaNomi t{QStringLiteral("ID_UdM"), QStringLiteral("UdM"),
                               QStringLiteral("Digitare il nome dell'Unità di Misura:"),
                               QStringLiteral("Unità di Misura"),
                               QStringLiteral("Unità di Misura presente in almeno una Tag.")};
    return t;
}

namespace {

// Discards a pending change of the recordset, whatever state it is in.
void annullaModifica(Recordset& rs) {
    // Errors here are swallowed so that the caller's message still shows after a failed change.
    try {
        if (rs.isOpen() && rs.EditMode() != EditMode::None) rs.CancelUpdate();
    } catch (...) {
    }
}

// Moves to the row of that ID; the recordset is at its end when there is none.
void trovaRiga(Recordset& rs, const TabellaNomi& t, qint32 id) {
    rs.MoveFirst();
    rs.Find(t.colonnaID + QLatin1Char('=') + QString::number(id));
}

void valoreDuplicato() {
    messageService().msgBox(QStringLiteral("Valore duplicato!"), MsgBox::OKOnly | MsgBox::Information,
                            QStringLiteral("Attenzione"));
}

}  // namespace

void CaricaListaNomi(KeyedList& lv, Recordset& rs, const TabellaNomi& t) {
    lv.clear();
    ApriRs(rs);
    if (!rs.isOpen()) return;
    // The cap works with the Eof test. A recordset reporting 40000 rows fills 32767; one whose
    // RecordCount overstates stops at its end.
    const int count = std::min(rs.RecordCount(), int(std::numeric_limits<qint16>::max()));
    if (count > 0) {
        rs.MoveFirst();
        for (int i = 0; i < count && !rs.Eof(); ++i) {
            lv.addRow(KeyID(rs.Field(t.colonnaID).toInt()), {rs.Field(t.colonnaNome).toString()});
            rs.MoveNext();
        }
    }
    // Rows go in in recordset order, so the layout's sort order is applied only once they are all
    // in.
    lv.applySort();
}

std::optional<qint32> AggiungiNome(KeyedList& lv, Recordset& rs, const TabellaNomi& t) {
    const InputBoxResult answer = messageService().inputBox(t.prompt, t.titolo, QString());
    // Cancel or an empty name leaves the recordset untouched.
    if (!answer.accepted || answer.text.isEmpty()) return std::nullopt;
    qint32 id = 0;
    try {
        ApriRs(rs);
        rs.AddNew();
        rs.setField(t.colonnaNome, answer.text);
        rs.Update();
        // The new ID is read back from the recordset after Update, not chosen here.
        id = rs.Field(t.colonnaID).toInt();
    } catch (const AppError&) {
        annullaModifica(rs);
        valoreDuplicato();
        return std::nullopt;
    }
    // A full refill rather than one added row keeps the list equal to the recordset and in its
    // sort order.
    CaricaListaNomi(lv, rs, t);
    lv.selectKey(KeyID(id));
    return id;
}

std::optional<NomeCambiato> RinominaNome(KeyedList& lv, Recordset& rs, const TabellaNomi& t) {
    // Of the flows in this file, only renaming checks the lock.
    if (!editorModificheAbilitate()) return std::nullopt;
    QTreeWidgetItem* item = lv.selectedRow();
    if (!item) return std::nullopt;
    const QString attuale = item->text(0);
    const qint32 id = IDRiga(KeyedList::keyOf(item));
    const InputBoxResult answer = messageService().inputBox(t.prompt, t.titolo, attuale);
    // An unchanged name ends the flow with no write.
    if (!answer.accepted || answer.text.isEmpty() || answer.text == attuale) return std::nullopt;
    qint32 letto = id;
    try {
        ApriRs(rs);
        trovaRiga(rs, t, id);
        rs.setField(t.colonnaNome, answer.text);
        rs.Update();
        letto = rs.Field(t.colonnaID).toInt();
    } catch (const AppError&) {
        annullaModifica(rs);
        valoreDuplicato();
        return std::nullopt;
    }
    CaricaListaNomi(lv, rs, t);
    lv.selectKey(KeyID(letto));
    return NomeCambiato{letto, answer.text};
}

std::optional<qint32> EliminaNome(KeyedList& lv, Recordset& rs, const TabellaNomi& t) {
    QTreeWidgetItem* item = lv.selectedRow();
    if (!item) return std::nullopt;
    // Position in the order shown, one above the deleted row. Deleting position 3 selects position
    // 2 after the refill. Deleting position 1 gives max(1, 0) = 1, the new first row.
    const int dopo = std::max(1, lv.selectedPosition() - 1);
    const qint32 id = IDRiga(KeyedList::keyOf(item));
    try {
        ApriRs(rs);
        trovaRiga(rs, t, id);
        rs.Delete();
    } catch (const AppError&) {
        messageService().msgBox(QStringLiteral("Impossibile cancellare la voce selezionata!\n\n") + t.inUso,
                                MsgBox::OKOnly | MsgBox::Information);
        annullaModifica(rs);
        return std::nullopt;
    }
    CaricaListaNomi(lv, rs, t);
    // The refill may leave the list empty, and then nothing is selected.
    if (lv.rowCount() > 0) lv.selectRow(lv.rowAt(dopo));
    return id;
}
