/*
 * Helpers for the editor windows' line edits and drop-down lists, plus a scoped write transaction.
 * guarded turns any failure of a handler into the standard error box, and afterHandler runs such a
 * call later, from the event loop. Line edits get their behaviour from event filters and a
 * validator that are children of the edit, and the filters pass the edit to the input checks
 * through a LineEditBox. Lists keep each row's key in the item data: fillList writes it, and
 * selectKey and selectedKey read it back. Transazione begins on construction and rolls back in its
 * destructor unless commit ran.
 */
#include "EditorSupport.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QValidator>
#include <exception>

#include "AppError.h"
#include "MessageService.h"
#include "Recordset.h"
#include "modVerificaTesto.h"

namespace editors {

// AppError keeps its own number and text; other standard exceptions show number 0 with what();
// anything else shows "Errore sconosciuto".
bool guarded(const QString& procedure, const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (const AppError& e) {
        showStandardError(procedure, e);
    } catch (const std::exception& e) {
        showStandardError(procedure, 0, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showStandardError(procedure, 0, QStringLiteral("Errore sconosciuto"));
    }
    return false;
}

void afterHandler(const QString& procedure, std::function<void()> fn) {
    // A zero-delay single shot runs once the current handler has returned to the event loop;
    // procedure and fn are captured by value, so they outlive the caller.
    QTimer::singleShot(0, QCoreApplication::instance(), [procedure, fn = std::move(fn)] { guarded(procedure, fn); });
}

namespace {

// Group separators are omitted, so a number shows with no thousands separator but with the
// locale's decimal separator.
QLocale numberLocale() {
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l;
}

class KeyFilter final : public QObject {
public:
    KeyFilter(QLineEdit* edit, int classe) : QObject(edit), edit_(edit), classe_(classe) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != edit_ || event->type() != QEvent::KeyPress) return false;
        auto* ke = static_cast<QKeyEvent*>(event);
        // The keypad's decimal key is reported to RegistraTastoDecimale as code 110, whatever
        // character it typed; other keys are reported by their Qt key code.
        const bool keypadDecimal = (ke->modifiers() & Qt::KeypadModifier) &&
                                   (ke->key() == Qt::Key_Period || ke->key() == Qt::Key_Comma);
        RegistraTastoDecimale(keypadDecimal ? 110 : ke->key());
        const QString text = ke->text();
        // Empty text, control characters below 32 and Ctrl combinations are left to the edit.
        if (text.isEmpty() || text.at(0).unicode() < 32 || (ke->modifiers() & Qt::ControlModifier))
            return false;  // editing and control keys
        QString kept;
        for (QChar c : text) {
            qint16 code = qint16(c.unicode());
            // FiltraTasto may change the code in place; a result of 0 drops the character,
            // otherwise the possibly changed code is kept.
            if (FiltraTasto(classe_, code) != 0) kept += QChar(ushort(code));
        }
        // Reset after every filtered key, so the keypad state does not carry over to the next key.
        TastoDecimale() = false;
        // Unchanged text goes through normally; otherwise the event is swallowed and only the kept
        // characters are inserted, so a replaced character takes the typed one's place.
        if (kept == text) return false;
        if (!kept.isEmpty()) edit_->insert(kept);
        return true;
    }

private:
    QLineEdit* edit_;
    int classe_;
};

class NameValidator final : public QValidator {
public:
    using QValidator::QValidator;
    // Drops every character outside A-Z, a-z, 0-9 and _, and moves the cursor back by the number
    // of dropped characters before it. Example: "a-b" with pos 3 becomes "ab" with pos 2. The
    // result is always Acceptable because the input has already been corrected.
    State validate(QString& input, int& pos) const override {
        QString kept;
        int newPos = 0;
        for (int i = 0; i < input.size(); ++i) {
            const QChar c = input.at(i);
            const bool ok = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                            (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
            if (ok) kept += c;
            if (i < pos && ok) ++newPos;
        }
        input = kept;
        pos = newPos;
        return Acceptable;
    }
};

class SelectOnFocus final : public QObject {
public:
    explicit SelectOnFocus(QLineEdit* edit) : QObject(edit), edit_(edit) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == edit_ && event->type() == QEvent::FocusIn) {
            // After the click that gave the focus has placed the cursor.
            QPointer<QLineEdit> e = edit_;
            // The QPointer skips the call if the edit is destroyed before the deferred call runs.
            QTimer::singleShot(0, edit_, [e] {
                if (e) {
                    LineEditBox box(e);
                    SelezionaTesto(box);
                }
            });
        }
        // The event is never consumed, so the edit still does its own focus handling.
        return false;
    }

private:
    QLineEdit* edit_;
};

class LeaveCheck final : public QObject {
public:
    LeaveCheck(QLineEdit* edit, QString emptyBecomes) : QObject(edit), edit_(edit), empty_(std::move(emptyBecomes)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // busy_ blocks re-entry while ValoreNonNumerico runs, since its message can move the focus
        // and send another FocusOut to this edit.
        if (watched != edit_ || event->type() != QEvent::FocusOut || busy_) return false;
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // The window losing the focus (a message box, another program) is not leaving the box.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
        // Neither is the way out of the dialog.
        if (QWidget* next = QApplication::focusWidget()) {
            if (next->property("annulla").toBool()) return false;
        }
        // emptyBecomes is written only when the trimmed text is empty, and before the check, so
        // the check sees that text.
        if (!empty_.isEmpty() && edit_->text().trimmed().isEmpty()) edit_->setText(empty_);
        busy_ = true;
        LineEditBox box(edit_);
        const bool refused = ValoreNonNumerico(box);
        busy_ = false;
        if (refused) {
            QPointer<QLineEdit> e = edit_;
            // The focus is given back on a later turn of the event loop, once the current focus
            // change has finished; the QPointer covers the edit being destroyed first.
            QTimer::singleShot(0, edit_, [e] {
                if (e) e->setFocus(Qt::OtherFocusReason);
            });
        }
        // A refusal acts only through the deferred refocus; the focus change itself goes ahead.
        return false;
    }

private:
    QLineEdit* edit_;
    QString empty_;
    bool busy_ = false;
};

}  // namespace

// The filter, like the validator and the other filters below, is a child of the edit, so the edit
// deletes it.
void installKeyFilter(QLineEdit* edit, int classe) { edit->installEventFilter(new KeyFilter(edit, classe)); }

void restrictToName(QLineEdit* edit) { edit->setValidator(new NameValidator(edit)); }

void selectOnFocus(QLineEdit* edit) { edit->installEventFilter(new SelectOnFocus(edit)); }

void refuseLeavingUnlessNumber(QLineEdit* edit, const QString& emptyBecomes) {
    edit->installEventFilter(new LeaveCheck(edit, emptyBecomes));
}

void fillList(QComboBox* combo, Recordset& rs, const QString& shown, const QString& kept) {
    combo->clear();
    // An empty recordset leaves the list cleared, without looking up the field indexes.
    if (rs.RecordCount() == 0) return;
    const int s = rs.FieldIndex(shown);
    const int k = rs.FieldIndex(kept);
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
        const QVariant key = rs.Field(k);
        const QVariant text = rs.Field(s);
        // Double columns go through numberText, giving the locale's separator and up to 15
        // significant digits; other types go through toString.
        combo->addItem(text.typeId() == QMetaType::Double ? numberText(text) : text.toString(), key);
    }
}

namespace {
// Nulls never match, not even each other. When both sides convert to numbers they are compared as
// doubles, so 3 and "3" match; otherwise they are compared as text.
bool sameKey(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) return false;
    bool okA = false, okB = false;
    const double x = a.toDouble(&okA), y = b.toDouble(&okB);
    if (okA && okB) return x == y;
    return a.toString() == b.toString();
}
}  // namespace

void selectKey(QComboBox* combo, const QVariant& key) {
    for (int i = 0; i < combo->count(); ++i) {
        if (sameKey(combo->itemData(i), key)) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    // No match clears the selection rather than leaving the previous entry selected.
    combo->setCurrentIndex(-1);
}

QVariant selectedKey(const QComboBox* combo) {
    const int i = combo->currentIndex();
    return i < 0 ? QVariant() : combo->itemData(i);
}

double toNumber(const QString& text) {
    bool ok = false;
    // Parsed under the default locale after trimming; any text that is not a number raises
    // AppError 13.
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok) throw AppError(13, QStringLiteral("Tipo non corrispondente"));
    return v;
}

QString numberText(const QVariant& value) {
    if (value.isNull()) return QString();
    // 'g' with 15 significant digits shows 0.1 as 0.1 rather than its full binary expansion, and
    // switches to exponent form for large magnitudes such as 1e20.
    return numberLocale().toString(value.toDouble(), 'g', 15);
}

}  // namespace editors

#include "Connection.h"

namespace editors {

Transazione::Transazione(Connection& c) : c_(c) {
    // BEGIN IMMEDIATE takes the write lock at once, so a busy database fails here; open_ is set
    // only after the begin has succeeded.
    c_.Execute(QStringLiteral("BEGIN IMMEDIATE"));
    open_ = true;
}

Transazione::~Transazione() {
    // A committed transaction skips the rollback; any error from ROLLBACK is swallowed so that the
    // destructor does not throw.
    if (!open_) return;
    try {
        c_.Execute(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
}

void Transazione::commit() {
    // open_ is cleared only after COMMIT succeeds, so a failed commit is still rolled back by the
    // destructor.
    c_.Execute(QStringLiteral("COMMIT"));
    open_ = false;
}

}  // namespace editors
