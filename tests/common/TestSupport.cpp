/*
 * Gives tests a controlled clock, fixed timestamps, a non-root user, a bounded event loop and a
 * way to catch thrown error numbers. VirtualClock installs a virtual timer service for its
 * lifetime and puts the previous one back when it ends. It also clears pending message reports at
 * both ends. OrdinaryUser drops a root process to "nobody" until it is destroyed, and records in
 * unavailable_ why it could not. spinUntil runs real events until a condition holds or time runs
 * out, and errorOf turns a thrown AppError into its number.
 */
#include "TestSupport.h"

#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "AppError.h"
#include "MessageService.h"

VirtualClock::VirtualClock(const QDateTime& start) {
    auto c = std::make_unique<VirtualTimerService>(start);
    // The service itself is owned by the timer installer, so clock_ is a borrowed pointer that
    // stays valid until the destructor installs previous_ back.
    clock_ = c.get();
    previous_ = installTimerService(std::move(c));
    discardPendingReports();  // reports of an earlier test are not this one's
}

VirtualClock::~VirtualClock() {
    discardPendingReports();
    installTimerService(std::move(previous_));
}

QDateTime at(const char* text) {
    const QString s = QString::fromLatin1(text);
    // The format follows whether the text has a dot, so "2024-01-01 10:00:00.250" needs the
    // milliseconds and a text without them must not have a dot.
    QDateTime t = QDateTime::fromString(s, s.contains('.') ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")
                                                           : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // A text that does not parse stops the whole test run instead of giving an invalid time.
    if (!t.isValid()) qFatal("bad test time: %s", text);
    return t;
}

OrdinaryUser::OrdinaryUser(const QStringList& paths) {
    if (geteuid() != 0) return;
    const passwd* nobody = getpwnam("nobody");
    // When there is no passwd entry for nobody, 65534 is used for both ids.
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    const auto why = [] { return QString::fromLocal8Bit(strerror(errno)); };
    for (const QString& path : paths) {
        // If any path fails to change owner, the process has not switched yet, so returning leaves
        // it as root.
        if (chown(QFile::encodeName(path).constData(), uid, gid) != 0) {
            unavailable_ = QStringLiteral("cannot hand %1 to nobody: %2").arg(path, why());
            return;
        }
    }
    // Groups first, while the process may still change them.
    if (setresgid(gid, gid, 0) != 0 || setresuid(uid, uid, 0) != 0) {
        unavailable_ = QStringLiteral("cannot act as nobody: %1").arg(why());
        // If setresuid failed after setresgid succeeded, this puts the group ids back to root.
        setresgid(0, 0, 0);
        return;
    }
    switched_ = true;
    // After the switch, each path is checked for access; unavailable_ keeps the last path that
    // failed, while the switch stays in effect.
    for (const QString& path : paths)
        if (access(QFile::encodeName(path).constData(), F_OK) != 0)
            unavailable_ = QStringLiteral("nobody cannot reach %1").arg(path);
}

OrdinaryUser::~OrdinaryUser() {
    if (!switched_) return;
    // The user id goes back first, because changing the group ids back needs root privileges
    // again.
    if (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0) qFatal("cannot act as root again");
}

bool spinUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    QTimer wake;  // wakes the loop to look at `done` and the deadline
    wake.start(20);
    // done is checked before the deadline, so a condition that became true just as time ran out
    // still gives true.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // WaitForMoreEvents sleeps until an event arrives, and the 20 ms timer makes sure one
        // does.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Only AppError is caught, and any other exception goes through to the test. description is
// written only when an AppError was thrown.
qint64 errorOf(const std::function<void()>& f, QString* description) {
    try {
        f();
    } catch (const AppError& e) {
        if (description) *description = e.Description();
        return e.Number();
    }
    return 0;
}
