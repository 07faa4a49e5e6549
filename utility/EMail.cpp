/*
 * Hands trimmed web or mailto addresses to the desktop's URL handler, and silently skips any
 * address that does not form a valid URL.
 */
#include "EMail.h"

#include <QDesktopServices>
#include <QUrl>

void EMail::GotoWeb(const QString& Web) {
    const QUrl url = QUrl::fromUserInput(Web.trimmed());
    if (url.isValid()) QDesktopServices::openUrl(url);
}

void EMail::SendEmail(const QString& EMail) {
    const QUrl url(QStringLiteral("mailto:") + EMail.trimmed(), QUrl::TolerantMode);
    if (url.isValid()) QDesktopServices::openUrl(url);
}
