#pragma once
// Message and input boxes as Qt dialogs.

#include "MessageService.h"

class QtMessageService final : public MessageService {
public:
    int msgBox(const QString& text, int style, const QString& title) override;
    InputBoxResult inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
};
