#include "MessageService.h"

#include <QCoreApplication>
#include <cstdio>

#include "AppError.h"

MessageService::~MessageService() = default;

namespace {

class FallbackMessageService final : public MessageService {
public:
    int msgBox(const QString& text, int style, const QString& title) override {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(title.isEmpty() ? programTitle() : title),
                     qPrintable(text));
        return MsgBox::firstButton(style);
    }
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

void showStandardError(const QString& procedure, qint64 number, const QString& description) {
    messageService().msgBox(standardErrorText(procedure, number, description), MsgBox::OKOnly, QString());
}

void showStandardError(const QString& procedure, const AppError& error) {
    showStandardError(procedure, error.Number(), error.Description());
}
