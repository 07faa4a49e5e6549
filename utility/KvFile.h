#pragma once
// File and text helpers and the about box.

#include <QString>
#include <QVariant>

#include "KvUtility.h"

class KVUTIL_EXPORT KvFile {
public:
    // Shows the about box modally. Defined in KvUtil11Widgets: a caller of this one member links that
    // library as well.
    static void ShowAboutForm(const QString& Title, const QString& LegalCopyright, qint16 Major, qint16 Minor,
                              qint16 Revision = -1, const QString& EMail = QString(), const QString& Web = QString());

    // "Versione 1.02", and "   Rev. 5" after it when Revision is not -1.
    static QString FormatVersion(qint16 Major, qint16 Minor, qint16 Revision = -1);

    // Shortens a path to iMaxLen characters by replacing its leading folders, one by one, with "...".
    // "\" and "/" both separate folders; the root (a drive "C:\", or leading separators) is kept.
    static QString ShortPath(const QString& sPath, qint16 iMaxLen);

    // True when an ordinary file (not a folder, not hidden, not a device) matches Filename; "*" and "?"
    // in the name match any file. Any error gives false.
    static bool FileExists(const QString& Filename);

    // Key filter for numeric text boxes: digits, ".", carriage return and backspace pass, others give 0.
    static qint16 SoloNumeri(qint16 KeyAscii);

    // Sorts a list held in Arr in ascending order of its values; anything else is left alone. Values
    // that cannot be compared with each other (text with numbers, lists) raise a type mismatch.
    static void ArraySort(QVariant& Arr);
};
