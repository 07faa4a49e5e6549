#pragma once
// Small pieces shared by the editor windows: the error boundary of their handlers, work deferred
// until a handler has returned, key filters and the text-box adapter of the input checks, and the
// drop-down lists bound to a recordset (one column shown, another kept as the key).
#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

#include "TextBox.h"

class Recordset;

namespace editors {

// Runs fn; any failure shows the standard error box naming the procedure. False on failure.
bool guarded(const QString& procedure, const std::function<void()>& fn);

// Runs fn (guarded) once control is back in the event loop. Used where a handler asks the main
// window to show another view, which destroys the window whose handler is running.
void afterHandler(const QString& procedure, std::function<void()> fn);

// The key-press filter of FiltraTasto on a line edit (class 0 names, 2 numbers), with the keypad's
// decimal key typing the locale's separator. Control keys (backspace, arrows, shortcuts) pass.
void installKeyFilter(QLineEdit* edit, int classe);

// Letters, digits and "_" only, typed or pasted: other characters are dropped from what arrives.
void restrictToName(QLineEdit* edit);

// Selects the whole text when the box gets the focus.
void selectOnFocus(QLineEdit* edit);

// The check of ValoreNonNumerico when the box is left: a text that is not a number keeps the
// focus (with the message). emptyBecomes: text put in an empty box before the check (or null).
void refuseLeavingUnlessNumber(QLineEdit* edit, const QString& emptyBecomes = QString());

// TextBox of the input checks on a QLineEdit.
class LineEditBox final : public TextBox {
public:
    explicit LineEditBox(QLineEdit* edit) : edit_(edit) {}
    QString Text() const override { return edit_->text(); }
    void setSelection(int start, int length) override { edit_->setSelection(start, length); }

private:
    QLineEdit* edit_;
};

// Fills a drop-down list from the rows of a recordset: shown column as text, kept column as the
// item's data. The recordset is read from its first row and left at its end.
void fillList(QComboBox* combo, Recordset& rs, const QString& shown, const QString& kept);
// Selects the entry whose key equals the value (numbers compared as numbers); none when missing.
void selectKey(QComboBox* combo, const QVariant& key);
// The key of the selected entry; a null QVariant when nothing is selected.
QVariant selectedKey(const QComboBox* combo);

// A number typed under the locale's rules (the caller checked it).
double toNumber(const QString& text);
// A stored number as the boxes show it (locale's separator).
QString numberText(const QVariant& value);

}  // namespace editors

class Connection;

namespace editors {

// One write transaction on a connection (BEGIN IMMEDIATE), rolled back when it goes out of scope
// uncommitted. Nothing inside one may run the event loop (no message box): ticks would write into it.
class Transazione {
public:
    explicit Transazione(Connection& c);
    ~Transazione();
    Transazione(const Transazione&) = delete;
    Transazione& operator=(const Transazione&) = delete;
    void commit();

private:
    Connection& c_;
    bool open_ = false;
};

}  // namespace editors
