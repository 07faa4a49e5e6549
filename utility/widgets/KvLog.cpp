/*
 * Writes dated log entries to a file, a tree list, or both, as set up by InitDataTesto.
 * AddDataTesto stamps each entry with generalDate of the timer service's clock and hands it to
 * writeFile and addRows. writeFile lays the entry out with fileLines and appends it in the system
 * encoding. addRows adds the rows and trims the list to its row limit. File errors are carried as
 * AppError and shown after the list has been updated.
 */
#include "KvLog.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QStringEncoder>
#include <QTreeWidget>
#include <optional>

#include "AppError.h"
#include "MessageService.h"
#include "TimerService.h"
#include "frmLog.h"

namespace {
constexpr int TextColumn = 22;  // 1-based print column where the text of an entry starts
// The error numbers writeFile raises for a file it cannot open and for a failed write.
constexpr qint64 FileAccessError = 75;
constexpr qint64 DeviceIOError = 57;

// Only CR LF splits lines; a lone LF stays inside its line.
QStringList splitLines(const QString& text) { return text.split(QStringLiteral("\r\n")); }
}  // namespace

QStringList KvLogDetail::fileLines(const QString& dateText, const QString& text) {
    // An empty text gives one empty line, so the file still gets a bare line break.
    if (text.isEmpty()) return {QString()};
    const QStringList lines = splitLines(text);
    const QString indent(TextColumn - 1, u' ');
    QStringList out;
    QString first = dateText + u':';
    // Example: a 19-character date plus ":" is 20 long and is padded to 21, so the text starts at
    // column 22. A date of 21 characters or more, with its ":", goes on a line of its own.
    if (first.size() >= TextColumn) {
        out << first;
        first = indent;
    } else {
        first = first.leftJustified(TextColumn - 1, u' ');
    }
    out << first + lines.first();
    for (qsizetype i = 1; i < lines.size(); ++i) out << indent + lines[i];
    return out;
}

QString KvLog::generalDate(const QDateTime& t) {
    const QLocale loc = QLocale::system();
    const QString date = loc.toString(t.date(), QLocale::ShortFormat);
    // Milliseconds are dropped, and a time of exactly midnight shows the date alone.
    const QTime time(t.time().hour(), t.time().minute(), t.time().second());
    if (time == QTime(0, 0)) return date;
    // The long time format without its time zone.
    QString format = loc.timeFormat(QLocale::LongFormat);
    // Removing 't' takes out the time-zone field, and the quote marks are removed too. simplified
    // then closes the gaps, so "HH:mm:ss t" becomes "HH:mm:ss".
    format.remove(u't').remove(u'\'');
    return date + u' ' + time.toString(format.simplified());
}

KvLog::KvLog() = default;

// Deleting through the QPointer does nothing once the window is gone.
KvLog::~KvLog() { delete window_.data(); }

bool KvLog::InitDataTesto(const QString& File, bool MostraFinestra) {
    qint16 limit = 1000;
    return InitDataTesto(File, MostraFinestra, limit, true, nullptr);
}

bool KvLog::InitDataTesto(const QString& File, bool MostraFinestra, qint16& NumeroElementi, bool OrdinamInv,
                          QObject* LV_Esterno) {
    try {
        if (!File.isEmpty()) {
            file_ = File;
            fileOn_ = true;
        }
        if (MostraFinestra) {
            // A window of an earlier call would get no more entries: it goes.
            delete window_.data();
            listOn_ = true;
            window_ = new frmLog();
            list_ = window_->lvLog();
            if (!File.isEmpty()) window_->setWindowTitle(frmLog::caption() + QStringLiteral(" - ") + File);
        } else if (auto* external = qobject_cast<QTreeWidget*>(LV_Esterno)) {
            listOn_ = true;
            list_ = external;
        }
        if (NumeroElementi <= 0) NumeroElementi = 1000;
        if (NumeroElementi > 10000) NumeroElementi = 10000;
        rowLimit_ = NumeroElementi;
        newestFirst_ = OrdinamInv;
        return true;
    } catch (const AppError& e) {
        messageService().msgBox(QStringLiteral("Errore nella Procedura InitDataTesto\r\nErrore Numero: ") +
                                    QString::number(e.Number()) + QStringLiteral("\r\nDescrizione: ") +
                                    e.Description(),
                                MsgBox::OKOnly, QString());
    } catch (const std::exception& e) {
        messageService().msgBox(QStringLiteral("Errore nella Procedura InitDataTesto\r\nErrore Numero: 0"
                                               "\r\nDescrizione: ") +
                                    QString::fromLocal8Bit(e.what()),
                                MsgBox::OKOnly, QString());
    }
    // Reached only after a caught error.
    fileOn_ = false;
    listOn_ = false;
    return false;
}

void KvLog::writeFile(const QString& dateText, const QString& text) {
    QFile file(file_);
    // Append only: what the file holds is never cut.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        throw AppError(FileAccessError, QStringLiteral("Errore di accesso al percorso/file: ") + file_ +
                                            QStringLiteral(" (") + file.errorString() + u')');
    }
    QString out;
    for (const QString& line : KvLogDetail::fileLines(dateText, text)) out += line + QStringLiteral("\r\n");
    // The bytes are in the system's local encoding.
    QStringEncoder encoder(QStringConverter::System);
    const QByteArray bytes = encoder.encode(out);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        throw AppError(DeviceIOError, QStringLiteral("Errore di I/O su periferica: ") + file_ +
                                          QStringLiteral(" (") + file.errorString() + u')');
    }
}

void KvLog::addRows(const QString& dateText, const QStringList& lines) {
    QTreeWidget* list = list_;
    if (!list) return;  // the window was closed by code, or the caller's list is gone
    const bool top = newestFirst_ && list->topLevelItemCount() > 0;
    auto* dateRow = new QTreeWidgetItem({dateText, lines.first()});
    if (top) {
        list->insertTopLevelItem(0, dateRow);
    } else {
        list->addTopLevelItem(dateRow);
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        auto* row = new QTreeWidgetItem({QString(), lines[i]});
        // With newest first, the date row sits at index 0 and its further lines go right under it
        // at indexes 1, 2 and so on.
        if (newestFirst_) {
            list->insertTopLevelItem(int(i), row);
        } else {
            list->addTopLevelItem(row);
        }
    }
    // A full list keeps the limit less one row, dropping from its oldest end.
    if (list->topLevelItemCount() >= rowLimit_) {
        while (list->topLevelItemCount() > rowLimit_ - 1) {
            delete list->takeTopLevelItem(newestFirst_ ? list->topLevelItemCount() - 1 : 0);
        }
    }
}

void KvLog::AddDataTesto(const QString& Testo) {
    const QString dateText = generalDate(timerService().localTime());
    const QStringList lines = splitLines(Testo);
    // The list gets the entry even when the file refuses it, so nothing is lost from view.
    std::optional<AppError> failure;
    if (fileOn_) {
        try {
            writeFile(dateText, Testo);
        } catch (const AppError& e) {
            failure = e;
        }
    }
    // An empty text adds no rows to the list, though the file still gets its empty line.
    if (listOn_ && !Testo.isEmpty()) addRows(dateText, lines);
    if (failure) showStandardError(QStringLiteral("AddDataTesto"), *failure);
}

void KvLog::Mostra() {
    // window_ is a QPointer, so a window destroyed elsewhere leaves it null and these calls do
    // nothing.
    if (window_) {
        window_->show();
        window_->raise();
    }
}

void KvLog::Nascondi() {
    if (window_) window_->hide();
}
