#pragma once
// Input checks of the editors: key filters for text boxes, the numeric check with its message,
// text selection, an in-place sort, and the minimum size of a resizable window.

#include <QList>
#include <QString>

#include "LayoutWindow.h"
#include "TextBox.h"

// Whether the last key down in a window that reports its keys was the keypad's decimal key (110).
// Process-wide, false at start.
bool& TastoDecimale();
// Called on every key down, before the key press that follows.
void RegistraTastoDecimale(int KeyCode);
// The locale's decimal separator.
QString SeparatoreDecimale();

// Key-press filter. Classes: 0 letters, digits and "_"; 1 the same and blank; 2 a number
// (separator, "+-Ee", digits); 3 anything; other classes only backspace. Backspace always passes.
// After the keypad's decimal key the character becomes the locale's separator (in the caller's
// variable too). Returns the character to keep, or 0 to drop the key.
qint16 FiltraTasto(qint32 Classe, qint16& KeyAscii);

// False when the box's text is a number under the locale's rules; otherwise shows the message,
// selects the whole text and returns true. An empty box is not a number.
bool ValoreNonNumerico(TextBox& box);
// Selects the box's whole text.
void SelezionaTesto(TextBox& box);

// Sorts ascending in place by exchanging out-of-order pairs (values compared as they are).
template <typename T>
void OrdinaArray(QList<T>& values) {
    for (qsizetype i = 0; i + 1 < values.size(); ++i)
        for (qsizetype j = i + 1; j < values.size(); ++j)
            if (values[j] < values[i]) values.swapItemsAt(i, j);
}

// Unless the window is minimised, raises its height and width to the minimums; errors ignored.
void DimensioneMinima(LayoutWindow& window, int minHeight, int minWidth);
