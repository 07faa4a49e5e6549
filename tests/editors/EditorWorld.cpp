/*
 * Builds on the engine's test world for the editor tests. The constructor fills table
 * Compensazione with the compensation function names, points the recording main-window link at the
 * world's folder and its Configurazione.ini, and sets every busy timeout to zero. The helpers read
 * Configurazione through read-only recordsets and read Dati through dbDati. lockDati and
 * unlockDati hold a second connection with an open write transaction on Dati.mdb. fillDisk caps
 * the database at its current page count, so writes that need space fail until unfillDisk lifts
 * the cap.
 */
#include "EditorWorld.h"

#include <QApplication>
#include <QLineEdit>

#include "Connection.h"
#include "DataStore.h"
#include "FunzioniCompensazione.h"
#include "MessageService.h"
#include "Recordset.h"
#include "TimerService.h"
#include "modPagine.h"

void FakeMainWindow::MostraAttesaTagVirtuale(Tag& tag) {
    calls << QStringLiteral("Attesa");
    // Records the call, then updates the tag's totalisation at timerService's local time.
    AggiornaTotalizzazione(tag, timerService().localTime());
}

EditorWorld::EditorWorld(const QDateTime& start) : EngineWorld(start) {
    const QStringList nomi = funzioniCompensazione().NomiFunzioni();
    // Each function's ID_Compensazione is its 0-based position in NomiFunzioni.
    for (int i = 0; i < nomi.size(); ++i)
        DE().Configurazione().Execute(QStringLiteral("INSERT INTO Compensazione (ID_Compensazione, NomeFunzione) VALUES (?, ?)"),
                                      {i, nomi.at(i)});
    link.folder = folder() + QLatin1Char('/');
    link.ini.setFile(folder() + QStringLiteral("/Configurazione.ini"));
    setMainWindowLink(&link);
    // With a timeout of zero, a write that meets the lock from lockDati fails at once instead of
    // waiting.
    dbDati().connection().setBusyTimeout(0);
    DE().Dati().setBusyTimeout(0);
    DE().Configurazione().setBusyTimeout(0);
}

EditorWorld::~EditorWorld() {
    // The held transaction is rolled back before the link is cleared.
    unlockDati();
    setMainWindowLink(nullptr);
}

QVariantMap EditorWorld::tagRow(const QString& nome) {
    Recordset rs;
    rs.setSource(DE().Configurazione(), SourceKind::Sql, QStringLiteral("SELECT * FROM Tag WHERE Nome = ?"),
                 LockType::ReadOnly);
    rs.setParameters({nome});
    rs.Open();
    QVariantMap out;
    // An empty map means no tag has that name.
    if (rs.RecordCount() == 0) return out;
    for (int i = 0; i < rs.FieldCount(); ++i) out.insert(rs.FieldName(i), rs.Field(i));
    return out;
}

int EditorWorld::count(const QString& sql, const QVariantList& params) {
    Recordset rs;
    rs.setSource(DE().Configurazione(), SourceKind::Sql, sql, LockType::ReadOnly);
    rs.setParameters(params);
    rs.Open();
    // Returns the first column of the first row, so the query is expected to produce a count.
    return rs.Field(0).toInt();
}

int EditorWorld::countDati(const QString& sql, const QVariantList& params) {
    auto rs = dbDati().OpenQuery(sql, params);
    return rs->Field(0).toInt();
}

bool EditorWorld::tableExists(const QString& table) { return dbDati().TableExists(table); }

void EditorWorld::lockDati() {
    // A second call while the lock is held does nothing.
    if (locker_) return;
    locker_ = new Connection;
    locker_->setFile(folder() + QStringLiteral("/Dati.mdb"));
    locker_->setWriteAheadLog(true);
    locker_->Open();
    // BEGIN IMMEDIATE takes the write lock at once. The table created inside the transaction is
    // discarded by the ROLLBACK in unlockDati.
    locker_->Execute(QStringLiteral("BEGIN IMMEDIATE"));
    locker_->Execute(QStringLiteral("CREATE TABLE LockHolder (x)"));
}

void EditorWorld::unlockDati() {
    if (!locker_) return;
    // Errors from the rollback are swallowed, so unlocking still frees the connection.
    try {
        locker_->Execute(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
    delete locker_;
    locker_ = nullptr;
}

void EditorWorld::fillDisk() {
    auto rs = dbDati().OpenQuery(QStringLiteral("PRAGMA page_count"));
    // Sets max_page_count to the current page count; for example, a file of 40 pages is capped at
    // 40, so any write that needs a new page fails.
    dbDati().Execute(QStringLiteral("PRAGMA max_page_count = %1").arg(rs->Field(0).toInt()));
}

void EditorWorld::unfillDisk() { dbDati().Execute(QStringLiteral("PRAGMA max_page_count = 1073741823")); }

void EditorWorld::failOn(const QString& triggerSql) { DE().Configurazione().Execute(triggerSql); }

void typeInto(QWidget* w, const QString& text, Qt::KeyboardModifiers mods) {
    for (QChar c : text) {
        // The key code comes from the upper-case character, and '.' maps to Key_Period. The event
        // text keeps the original character, so the widget sees its case.
        int key = c.toUpper().unicode();
        if (c == QLatin1Char('.')) key = Qt::Key_Period;
        QKeyEvent press(QEvent::KeyPress, key, mods, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, QString(c));
        QApplication::sendEvent(w, &release);
    }
}
