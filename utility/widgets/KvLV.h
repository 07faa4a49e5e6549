#pragma once
// Helpers for a list in report form (a QTreeView or QTableView with a horizontal header). Each does
// nothing, or returns 0, when the object is not such a list.

#include <QObject>

#include "KvUtility.h"

class KVUTIL_EXPORT KvLV {
public:
    // Gives the column headers a font of the same face and size with the chosen weight and styles.
    static void SetHeaderFontStyle(QObject* lv, bool Bold = true, bool Italic = false, bool Underline = false,
                                   bool StrikeOut = false);
    // Switches the column headers between button look (clickable, pressed when clicked) and flat look;
    // a second call restores the first.
    static void FlatHeaders(QObject* lv);
    // Number of rows that fit whole in the list's visible area.
    static qint32 RigheVisibili(QObject* lv);
};
