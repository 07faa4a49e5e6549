/*
 * Wraps steps on DE's shared recordsets. Most helpers catch an AppError, show the standard error
 * box under their own name and give the caller a default result. The table and category helpers
 * let errors through.
 */
#include "modADODB.h"

#include "AppError.h"
#include "DataStore.h"
#include "MessageService.h"
#include "SqlNames.h"

void ApriRs(Recordset& rs) {
    try {
        if (!rs.isOpen()) rs.Open();
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("ApriRs"), e);
    }
}

void ChiudiRs(Recordset& rs) {
    try {
        if (!rs.isOpen()) return;
        if (rs.EditMode() != EditMode::None) rs.CancelUpdate();
        rs.Close();
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("ChiudiRs"), e);
    }
}

bool RecordPresente(Recordset& rs, qint32 ID_Tag) {
    try {
        // The count check keeps MoveFirst off an empty recordset.
        if (rs.RecordCount() == 0) return false;
        rs.MoveFirst();
        rs.Find(QStringLiteral("ID_Tag=") + QString::number(ID_Tag));
        // A miss leaves the recordset at Eof, which is what this tests.
        return !rs.Eof();
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("RecordPresente"), e);
        return false;
    }
}

void SvuotaTabella(const QString& NomeTabella) {
    DE().Configurazione().Execute(QStringLiteral("DELETE FROM ") + quotedTableName(NomeTabella));
}

QString NomeCategoria(qint32 ID) {
    Recordset& rs = DE().rsCategorie();
    // The search starts from the first row, so an earlier position cannot hide the category.
    rs.MoveFirst();
    rs.Find(QStringLiteral("ID_Categoria = ") + QString::number(ID));
    return rs.Field(QStringLiteral("Categoria")).toString();
}

QVariant PrimoValore(Recordset& rs) {
    try {
        rs.MoveFirst();
        return rs.Field(0);
    } catch (...) {
        return QVariant(0);
    }
}
