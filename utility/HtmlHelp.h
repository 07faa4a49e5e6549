#pragma once
// The help file is HTML beside the program; the display calls open it in the desktop's browser.

#include <QString>
#include <QUrl>
#include <functional>

#include "KvUtility.h"

class KVUTIL_EXPORT HtmlHelp {
public:
    using Viewer = std::function<bool(const QUrl&)>;

    QString File() const { return file_; }
    void setFile(const QString& path) { file_ = path; }

    bool VisualizzaTopic(const QString& TopicName, qint32 hWnd = 0);
    bool VisualizzaIndex(qint32 hWnd = 0, const QString& Keyword = QString());
    bool VisualizzaTOC(qint32 hWnd = 0);
    void Chiudi();

    // Whether a display call has opened the viewer since the last Chiudi.
    bool viewerOpen() const { return helpWindow_ > 0; }

    // The function that shows a URL; the desktop's browser unless a test replaces it.
    static void setViewer(Viewer viewer);

private:
    bool show(const QString& fragment);

    QString file_;
    qint32 helpWindow_ = 0;
};
