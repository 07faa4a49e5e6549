#pragma once
// Message boxes and input boxes. The library holds the one service of the process; the program
// installs the Qt implementation, tests install a scripted one. Styles and answers use the
// classic message-box numbers so that callers and tests speak of them the same way.

#include <QString>
#include <memory>

#include "KvUtility.h"

namespace MsgBox {
// Buttons
inline constexpr int OKOnly = 0;
inline constexpr int OKCancel = 1;
inline constexpr int AbortRetryIgnore = 2;
inline constexpr int YesNoCancel = 3;
inline constexpr int YesNo = 4;
inline constexpr int RetryCancel = 5;
// Icons
inline constexpr int Critical = 16;
inline constexpr int Question = 32;
inline constexpr int Exclamation = 48;
inline constexpr int Information = 64;
// Default button
inline constexpr int DefaultButton2 = 256;
inline constexpr int DefaultButton3 = 512;
// Answers
inline constexpr int OK = 1;
inline constexpr int Cancel = 2;
inline constexpr int Abort = 3;
inline constexpr int Retry = 4;
inline constexpr int Ignore = 5;
inline constexpr int Yes = 6;
inline constexpr int No = 7;

inline constexpr int buttonsOf(int style) { return style & 0x0F; }
// The answer of a box's first button.
inline constexpr int firstButton(int style) {
    switch (buttonsOf(style)) {
        case AbortRetryIgnore: return Abort;
        case YesNoCancel:
        case YesNo: return Yes;
        case RetryCancel: return Retry;
        default: return OK;
    }
}
inline constexpr int iconOf(int style) { return style & 0xF0; }
}  // namespace MsgBox

struct InputBoxResult {
    bool accepted = false;  // false: the user cancelled
    QString text;           // empty when cancelled
};

class KVUTIL_EXPORT MessageService {
public:
    virtual ~MessageService();

    // Shows a message box; an empty title stands for the program's own title. Returns the answer.
    virtual int msgBox(const QString& text, int style = MsgBox::OKOnly, const QString& title = {}) = 0;
    // Shows an input box with a prompt and a proposed value.
    virtual InputBoxResult inputBox(const QString& prompt, const QString& title = {},
                                    const QString& defaultText = {}) = 0;
};

// The service of the process. Until one is installed, a fallback writes the text to standard error
// and answers with the box's first button.
KVUTIL_EXPORT MessageService& messageService();
// Installs a service; returns the one it replaces (null for the fallback).
KVUTIL_EXPORT std::unique_ptr<MessageService> installMessageService(std::unique_ptr<MessageService> service);

// The program's own title, used where a box names no title.
KVUTIL_EXPORT QString programTitle();

// The standard error box for a failure inside the named procedure.
KVUTIL_EXPORT void showStandardError(const QString& procedure, qint64 number, const QString& description);
class AppError;
KVUTIL_EXPORT void showStandardError(const QString& procedure, const AppError& error);

// Reports of code that must never wait for a user: the ticks, the period recorder, the schedules.
// The call returns at once; the box is shown through messageService() once the event being handled
// has returned (on the next turn of the timer service, so virtual time delivers it too), one box at
// a time, while ticks go on under it. A report equal (text, style, title) to one that is waiting or
// on screen is dropped, so a fault met at every tick stacks no boxes.
KVUTIL_EXPORT void reportLater(const QString& text, int style = MsgBox::OKOnly, const QString& title = {});
KVUTIL_EXPORT void showStandardErrorLater(const QString& procedure, qint64 number, const QString& description);
KVUTIL_EXPORT void showStandardErrorLater(const QString& procedure, const AppError& error);
// Reports waiting to be shown, the one on screen not counted.
KVUTIL_EXPORT int pendingReports();

// Marks the handling of a clock tick (the sampling, the period recorder and what runs on its events,
// the schedules). While one is alive, showStandardError() reports later instead of showing the box,
// and no waiting report is shown (a tick that yields to pending events would otherwise run a box's
// event loop inside itself): nothing inside a tick waits for a user.
class KVUTIL_EXPORT TickScope {
public:
    TickScope();
    ~TickScope();
    TickScope(const TickScope&) = delete;
    TickScope& operator=(const TickScope&) = delete;
};
// True while a TickScope is alive.
KVUTIL_EXPORT bool insideTick();
// Drops the waiting reports (a fresh process state in tests; the program's exit).
KVUTIL_EXPORT void discardPendingReports();
// Shows the waiting reports now, one after the other. For a stop the user asked for, once nothing
// samples any more: the program would otherwise end before their turn comes.
KVUTIL_EXPORT void showReports();
