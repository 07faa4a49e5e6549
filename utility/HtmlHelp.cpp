#include "HtmlHelp.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace {
HtmlHelp::Viewer& viewer() {
    static HtmlHelp::Viewer v = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return v;
}
}  // namespace

void HtmlHelp::setViewer(Viewer v) { viewer() = std::move(v); }

bool HtmlHelp::show(const QString& fragment) {
    if (file_.isEmpty() || !QFileInfo(file_).isFile()) return false;
    QUrl url = QUrl::fromLocalFile(QFileInfo(file_).absoluteFilePath());
    if (!fragment.isEmpty()) url.setFragment(fragment);
    helpWindow_ = viewer()(url) ? 1 : 0;
    return helpWindow_ != 0;
}

bool HtmlHelp::VisualizzaTopic(const QString& TopicName, qint32) { return show(TopicName); }

bool HtmlHelp::VisualizzaIndex(qint32, const QString& Keyword) {
    return show(Keyword.isEmpty() ? QStringLiteral("indice") : Keyword);
}

bool HtmlHelp::VisualizzaTOC(qint32) { return show(QString()); }

void HtmlHelp::Chiudi() {
    // A browser tab is not ours to close; forgetting it is all there is to do, and no wait is needed.
    if (helpWindow_ <= 0) return;
    helpWindow_ = 0;
}
