#pragma once
// A running log: dated entries appended to a text file, shown in a list (the log window's own, or
// the caller's), or both.

#include <QPointer>
#include <QString>
#include <QStringList>

#include "KvUtility.h"

class QDateTime;
class QObject;
class QTreeWidget;
class frmLog;

class KVUTIL_EXPORT KvLog {
public:
    KvLog();
    ~KvLog();
    KvLog(const KvLog&) = delete;
    KvLog& operator=(const KvLog&) = delete;

    // Sets the outputs: the file (when File is not empty), and the list of a new hidden log window
    // (MostraFinestra) or else the caller's list LV_Esterno (a QTreeWidget with two columns).
    // NumeroElementi is the row limit: 0 or less becomes 1000, above 10000 becomes 10000, and the
    // value used is written back. OrdinamInv puts new entries at the top. Returns false after an
    // error, which it reports itself; both outputs are then off.
    bool InitDataTesto(const QString& File, bool MostraFinestra, qint16& NumeroElementi, bool OrdinamInv = true,
                       QObject* LV_Esterno = nullptr);
    // The same with the row limit 1000, newest first and no list of the caller's.
    bool InitDataTesto(const QString& File = QString(), bool MostraFinestra = true);

    // Writes one entry; lines are separated by CR LF. A failure is reported with a message box and
    // the outputs stay on, so the next entry is tried again.
    void AddDataTesto(const QString& Testo);

    // Show and hide the log window of this object; nothing when it has none.
    void Mostra();
    void Nascondi();

    // The log window of this object, if any (null also after it was closed by code).
    frmLog* window() const { return window_; }
    // The list the entries go to, if any.
    QTreeWidget* list() const { return list_; }
    qint16 rowLimit() const { return rowLimit_; }

    // The date and time as entries show it: the system's short date and long time ("general date").
    static QString generalDate(const QDateTime& t);

private:
    void writeFile(const QString& dateText, const QString& text);
    void addRows(const QString& dateText, const QStringList& lines);

    QString file_;
    bool fileOn_ = false;
    bool listOn_ = false;
    QPointer<frmLog> window_;
    QPointer<QTreeWidget> list_;
    qint16 rowLimit_ = 1000;
    bool newestFirst_ = true;
};

namespace KvLogDetail {
// The lines an entry writes to the file: the first line after the date and ":" at column 22 (on a
// line of its own when the date reaches that column), the further lines indented to column 22.
// An empty entry is one empty line.
KVUTIL_EXPORT QStringList fileLines(const QString& dateText, const QString& text);
}  // namespace KvLogDetail
