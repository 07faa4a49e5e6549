#pragma once
// Small pieces shared by the OPC client's dialogs.
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QString>

namespace OpcDialogParts {
inline QLabel* label(QWidget* parent, const char* name, const QString& text = {}) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(QString::fromLatin1(name));
    return l;
}
// A value label: sunken frame, as the dialogs show the server's data.
inline QLabel* valueLabel(QWidget* parent, const char* name) {
    QLabel* l = label(parent, name);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(180);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}
inline QLineEdit* textBox(QWidget* parent, const char* name) {
    auto* t = new QLineEdit(parent);
    t->setObjectName(QString::fromLatin1(name));
    return t;
}
inline QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}
// A number with the locale's decimal separator and no group separators.
inline QString numberText(double v) {
    const QLocale loc;
    QString s = loc.toString(v, 'g', 7);
    return s.remove(loc.groupSeparator());
}
// A whole number typed by the user, within [lo, hi]; false when it is none.
bool wholeNumber(const QString& text, qint64 lo, qint64 hi, qint64* out);
// A finite number typed with the locale's decimal separator, within [lo, hi].
bool decimalNumber(const QString& text, double lo, double hi, double* out);
}  // namespace OpcDialogParts
