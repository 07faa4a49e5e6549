#pragma once
// Message service for tests: records every box (text, style, title) and answers as the test says.
// Without a queued answer a box gets its first button and an input box is cancelled.

#include <QList>
#include <QString>
#include <deque>
#include <functional>

#include "MessageService.h"

class ScriptedMessageService final : public MessageService {
public:
    struct Shown {
        QString text;
        int style = 0;
        QString title;  // as passed; empty means the program's title
        bool isInput = false;
    };

    int msgBox(const QString& text, int style, const QString& title) override;
    InputBoxResult inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;

    void queueAnswer(int answer) { answers_.push_back(answer); }
    // What happens while a box is open, as the real box runs a nested event loop: typically the
    // virtual clock advanced by the time the user takes to answer, so timers fire under the box.
    // Boxes shown from inside it are recorded and answered at once.
    void setWhileOpen(std::function<void()> whileOpen) { whileOpen_ = std::move(whileOpen); }
    void queueInput(InputBoxResult result) { inputs_.push_back(std::move(result)); }

    const QList<Shown>& shown() const { return shown_; }
    QStringList texts() const;
    void clear() { shown_.clear(); }

private:
    QList<Shown> shown_;
    std::deque<int> answers_;
    std::deque<InputBoxResult> inputs_;
    std::function<void()> whileOpen_;
    int open_ = 0;

    void spin();
};

// Installs a scripted service for the lifetime of the object and restores the previous one.
class ScopedScriptedMessages {
public:
    ScopedScriptedMessages();
    ~ScopedScriptedMessages();
    ScriptedMessageService* operator->() { return service_; }
    ScriptedMessageService& operator*() { return *service_; }

private:
    ScriptedMessageService* service_;
    std::unique_ptr<MessageService> previous_;
};
