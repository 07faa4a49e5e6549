/*
 * Records each box and lets the test's whileOpen callback run as a nested loop would. It then
 * answers from the queued answers or inputs, in first-in order.
 */
#include "ScriptedMessageService.h"

void ScriptedMessageService::spin() {
    // The open_ count keeps a box shown from within whileOpen from running it again, and the catch
    // restores the count before the failure goes on.
    if (!whileOpen_ || open_ > 0) return;
    ++open_;
    try {
        whileOpen_();
    } catch (...) {
        --open_;
        throw;
    }
    --open_;
}

int ScriptedMessageService::msgBox(const QString& text, int style, const QString& title) {
    shown_.append({text, style, title, false});
    spin();
    if (!answers_.empty()) {
        const int a = answers_.front();
        answers_.pop_front();
        return a;
    }
    return MsgBox::firstButton(style);
}

InputBoxResult ScriptedMessageService::inputBox(const QString& prompt, const QString& title, const QString&) {
    shown_.append({prompt, 0, title, true});
    spin();
    if (inputs_.empty()) return {};
    auto r = inputs_.front();
    inputs_.pop_front();
    return r;
}

QStringList ScriptedMessageService::texts() const {
    QStringList out;
    for (const auto& s : shown_) out << s.text;
    return out;
}

ScopedScriptedMessages::ScopedScriptedMessages() {
    auto s = std::make_unique<ScriptedMessageService>();
    // The raw pointer is taken before ownership moves to the installed service.
    service_ = s.get();
    previous_ = installMessageService(std::move(s));
}

ScopedScriptedMessages::~ScopedScriptedMessages() { installMessageService(std::move(previous_)); }
