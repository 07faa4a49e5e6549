/*
 * Filters key presses by a character class and checks numeric text in editors.
 * RegistraTastoDecimale must run on key down so that FiltraTasto, on the key press that follows,
 * can put the locale's decimal separator in place of the keypad key's character. The separator and
 * number parsing both come from the default QLocale, so what is typed and what is accepted follow
 * the same locale.
 */
#include "modVerificaTesto.h"

#include <QLocale>

#include "MessageService.h"

namespace {
constexpr qint16 Backspace = 8;
constexpr int KeypadDecimal = 110;

QString allowedFor(qint32 classe) {
    static const QString word =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_0123456789");
    switch (classe) {
        case 0:
            return word;
        case 1:
            return QStringLiteral(" ") + word;
        case 2:
            return SeparatoreDecimale() + QStringLiteral("+-Ee0123456789");
        default:
            return QString();
    }
}
}  // namespace

bool& TastoDecimale() {
    static bool pressed = false;
    return pressed;
}

void RegistraTastoDecimale(int KeyCode) { TastoDecimale() = KeyCode == KeypadDecimal; }

QString SeparatoreDecimale() { return QLocale().decimalPoint(); }

qint16 FiltraTasto(qint32 Classe, qint16& KeyAscii) {
    if (TastoDecimale()) {
        const QString sep = SeparatoreDecimale();
        // The swap happens before the class checks, so in class 2 the separator then passes, while
        // in classes 0 and 1 a "." or "," separator is dropped.
        if (!sep.isEmpty()) KeyAscii = qint16(sep.at(0).unicode());
    }
    if (Classe == 3) return KeyAscii;
    if (KeyAscii == Backspace) return KeyAscii;
    const QString allowed = allowedFor(Classe);
    // Codes of 0 or below are dropped, and the lookup is case sensitive.
    if (KeyAscii > 0 && allowed.contains(QChar(char16_t(KeyAscii)), Qt::CaseSensitive)) return KeyAscii;
    return 0;
}

bool ValoreNonNumerico(TextBox& box) {
    bool ok = false;
    const QString text = box.Text();
    // The text is trimmed before parsing, so surrounding blanks are accepted; a blank box leaves
    // ok false and so shows the message.
    if (!text.trimmed().isEmpty()) QLocale().toDouble(text.trimmed(), &ok);
    if (ok) return false;
    const QString crlf = QStringLiteral("\r\n");
    messageService().msgBox(QStringLiteral("Il valore digitato non è corretto!") + crlf + crlf +
                                QStringLiteral("Esempi corretti:") + crlf + QStringLiteral("  123") + crlf +
                                QStringLiteral(" -123.56") + crlf + QStringLiteral("  0.03E-2") + crlf,
                            MsgBox::Information, QStringLiteral("Attenzione!"));
    // Selecting the whole text lets the next keystroke replace the wrong value.
    SelezionaTesto(box);
    return true;
}

void SelezionaTesto(TextBox& box) { box.setSelection(0, int(box.Text().size())); }

void DimensioneMinima(LayoutWindow& window, int minHeight, int minWidth) {
    try {
        if (window.isMinimized()) return;
        if (window.Height() < minHeight) window.setHeight(minHeight);
        if (window.Width() < minWidth) window.setWidth(minWidth);
    } catch (...) {
    }
}
