#include "TestSupport.h"

#include "MessageService.h"

VirtualClock::VirtualClock(const QDateTime& start) {
    auto c = std::make_unique<VirtualTimerService>(start);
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
    QDateTime t = QDateTime::fromString(s, s.contains('.') ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")
                                                           : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!t.isValid()) qFatal("bad test time: %s", text);
    return t;
}
