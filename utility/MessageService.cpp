/*
 * Routes message boxes to the installed service, or to a fallback that prints to standard error,
 * and holds back reports raised while a tick is handled. reportLater queues a report and
 * scheduleReports sets one timer on the timer service. That timer's handler kills it and calls
 * showReports, which takes the reports off the queue one box at a time. The tick depth and the
 * report queue are process-wide statics that all of these calls share.
 */
#include "MessageService.h"

#include <QCoreApplication>
#include <cstdio>
#include <deque>

#include "AppError.h"
#include "TimerService.h"

MessageService::~MessageService() = default;

namespace {

class FallbackMessageService final : public MessageService {
public:
    int msgBox(const QString& text, int style, const QString& title) override {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(title.isEmpty() ? programTitle() : title),
                     qPrintable(text));
        // No one answers, so the first button stands for the reply: YesNo with Question (4 + 32 =
        // 36) keeps buttons 4 and answers Yes (6).
        return MsgBox::firstButton(style);
    }
    // The default result reads as a cancel: not accepted, with empty text.
    InputBoxResult inputBox(const QString&, const QString&, const QString&) override { return {}; }
};

std::unique_ptr<MessageService>& installed() {
    static std::unique_ptr<MessageService> service;
    return service;
}

}  // namespace

MessageService& messageService() {
    static FallbackMessageService fallback;
    auto& s = installed();
    return s ? *s : fallback;
}

std::unique_ptr<MessageService> installMessageService(std::unique_ptr<MessageService> service) {
    auto previous = std::move(installed());
    installed() = std::move(service);
    return previous;
}

QString programTitle() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Vantrel") : name;
}

namespace {
// Nested TickScopes add up, so insideTick stays true until the outermost one ends.
int tickDepth = 0;
}  // namespace

TickScope::TickScope() { ++tickDepth; }
TickScope::~TickScope() { --tickDepth; }
bool insideTick() { return tickDepth > 0; }

void showStandardError(const QString& procedure, qint64 number, const QString& description) {
    if (insideTick()) {
        showStandardErrorLater(procedure, number, description);
        return;
    }
    messageService().msgBox(standardErrorText(procedure, number, description), MsgBox::OKOnly, QString());
}

void showStandardError(const QString& procedure, const AppError& error) {
    showStandardError(procedure, error.Number(), error.Description());
}

namespace {

struct Report {
    QString text;
    int style = MsgBox::OKOnly;
    QString title;
    bool operator==(const Report&) const = default;
};

struct ReportQueue {
    std::deque<Report> waiting;
    // Points at the local copy in showReports only while its box is open; it blocks a second
    // showing loop and lets an equal report be dropped.
    const Report* onScreen = nullptr;
    quint32 timerId = 0;
    // The service the timer runs on: a test that installs another one gets a new timer.
    const TimerService* timerOwner = nullptr;
};

ReportQueue& reports() {
    static ReportQueue q;
    return q;
}

void showWaitingReports(quint32 id);

void scheduleReports() {
    ReportQueue& q = reports();
    if (q.onScreen) return;  // the loop showing a box takes the next one when the box closes
    TimerService& service = timerService();
    // A timer set on a service that has since been replaced is not reused; a new one is set on the
    // current service.
    if (q.timerId != 0 && q.timerOwner == &service) return;
    q.timerId = service.setTimer(0, TimerService::MinimumPeriodMs, &showWaitingReports);
    // When the service refuses (id 0), no owner is kept, so the next reportLater tries again.
    q.timerOwner = q.timerId != 0 ? &service : nullptr;
}

void showWaitingReports(quint32 id) {
    ReportQueue& q = reports();
    if (insideTick()) return;  // a tick yielding to pending events: the timer comes again after it
    // Killed before any box opens, so the periodic timer acts once and a box's event loop cannot
    // fire it again.
    timerService().killTimer(id);
    // A timer forgotten by discardPendingReports may still fire; only the recorded one clears the
    // state.
    if (id == q.timerId) {
        q.timerId = 0;
        q.timerOwner = nullptr;
    }
    showReports();
}

}  // namespace

void showReports() {
    ReportQueue& q = reports();
    if (q.onScreen) return;  // came in under the open box: that box's loop shows the rest
    while (!q.waiting.empty()) {
        // Copied before pop_front, so onScreen points at storage that lives until the box closes.
        const Report current = q.waiting.front();
        q.waiting.pop_front();
        q.onScreen = &current;
        // A throwing service loses only that report: onScreen is still cleared and the loop goes
        // on.
        try {
            messageService().msgBox(current.text, current.style, current.title);
        } catch (...) {
        }
        q.onScreen = nullptr;
    }
}

void reportLater(const QString& text, int style, const QString& title) {
    ReportQueue& q = reports();
    const Report r{text, style, title};
    if (q.onScreen && *q.onScreen == r) return;
    for (const Report& w : q.waiting)
        if (w == r) return;
    q.waiting.push_back(r);
    scheduleReports();
}

void showStandardErrorLater(const QString& procedure, qint64 number, const QString& description) {
    reportLater(standardErrorText(procedure, number, description), MsgBox::OKOnly, QString());
}

void showStandardErrorLater(const QString& procedure, const AppError& error) {
    showStandardErrorLater(procedure, error.Number(), error.Description());
}

int pendingReports() { return static_cast<int>(reports().waiting.size()); }

void discardPendingReports() {
    ReportQueue& q = reports();
    q.waiting.clear();
    // A timer of a service being replaced is forgotten; one still running finds nothing to show.
    q.timerId = 0;
    q.timerOwner = nullptr;
}
