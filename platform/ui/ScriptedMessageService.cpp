#include "ScriptedMessageService.h"

int ScriptedMessageService::msgBox(const QString& text, int style, const QString& title) {
    shown_.append({text, style, title, false});
    if (!answers_.empty()) {
        const int a = answers_.front();
        answers_.pop_front();
        return a;
    }
    return MsgBox::firstButton(style);
}

InputBoxResult ScriptedMessageService::inputBox(const QString& prompt, const QString& title, const QString&) {
    shown_.append({prompt, 0, title, true});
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
    service_ = s.get();
    previous_ = installMessageService(std::move(s));
}

ScopedScriptedMessages::~ScopedScriptedMessages() { installMessageService(std::move(previous_)); }
