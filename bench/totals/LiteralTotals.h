#pragma once
// The totals over a window done the old way, on SQLite, for comparison only: a temporary database
// file per call ("DB" and a counter, in the folder of Dati.mdb), Dati.mdb attached to it, the
// period selection and the tag rows copied into tables of the temporary database one statement
// after the other (CREATE TABLE ... AS), the virtual-tag chain table by table, the flag rules as
// UPDATEs, the sums, then the file deleted. Same results as windowTotals.

#include <QDateTime>
#include <QString>
#include <QVector>

#include "WindowTotals.h"

class LiteralTotals {
public:
    // emptyDatabase: a database file without tables, copied to make each temporary database.
    LiteralTotals(QString datiPath, QString emptyDatabase);

    WindowResult compute(const QVector<WindowSource>& sources, bool isVirtual, const QDateTime& Da,
                         const QDateTime& A);

private:
    QString datiPath_;
    QString emptyDatabase_;
    QString folder_;
    int contatoreDBTemp_ = 0;
};
