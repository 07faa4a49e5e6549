/*
 * Reads and writes the Password field of the first row of table Password, opening the shared
 * recordset when needed and closing it after each call.
 */
#include "DePasswordTable.h"

#include "AppError.h"
#include "DataStore.h"
#include "DbError.h"

namespace {
// Opens rsPassword on its first row; a table without rows is an error the dialogs report.
Recordset& firstRow() {
    Recordset& rs = DE().rsPassword();
    if (!rs.isOpen()) rs.Open();
    if (rs.RecordCount() == 0) {
        rs.Close();
        throw AppError(DbError::NoCurrentRecord, QStringLiteral("La tabella Password non contiene righe"));
    }
    rs.MoveFirst();
    return rs;
}
}  // namespace

std::optional<QString> DePasswordTable::read() {
    Recordset& rs = firstRow();
    const QVariant v = rs.Field(QStringLiteral("Password"));
    rs.Close();
    // A null field reads as no value, distinct from an empty string.
    if (v.isNull()) return std::nullopt;
    return v.toString();
}

void DePasswordTable::write(const QString& stored) {
    Recordset& rs = firstRow();
    try {
        rs.setField(QStringLiteral("Password"), stored);
        rs.Update();
    } catch (...) {
        // A failed update closes the recordset too before the failure goes on.
        rs.Close();
        throw;
    }
    rs.Close();
}
