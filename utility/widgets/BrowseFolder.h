#pragma once
// The folder picker.

#include <QString>

#include "KvUtility.h"

class QWidget;

class KVUTIL_EXPORT BrowseFolder {
public:
    // Shows the platform's folder dialog owned by hWndOwner with sPrompt as its title, starting at the
    // desktop folder. Returns the chosen folder's path, or an empty text when cancelled.
    static QString BrowseForFolder(QWidget* hWndOwner, const QString& sPrompt);
};
