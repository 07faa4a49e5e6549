/*
 * Shows message and input boxes as Qt dialogs parented to the active window, using the program's
 * title when none is passed. msgBox translates the style's button set and icon to Qt's, picks the
 * default button from the style, widens the box for its title and maps the pressed Qt button back
 * to a MsgBox answer. inputBox returns the typed text only when the dialog is accepted.
 */
#include "QtMessageService.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QSpacerItem>

namespace {

QMessageBox::StandardButtons buttonsFor(int style) {
    switch (MsgBox::buttonsOf(style)) {
        case MsgBox::OKCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case MsgBox::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        case MsgBox::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MsgBox::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case MsgBox::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
        // Any button set not listed shows OK alone.
        default: return QMessageBox::Ok;
    }
}

QMessageBox::Icon iconFor(int style) {
    switch (MsgBox::iconOf(style)) {
        case MsgBox::Critical: return QMessageBox::Critical;
        case MsgBox::Question: return QMessageBox::Question;
        case MsgBox::Exclamation: return QMessageBox::Warning;
        case MsgBox::Information: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

int answerFor(int button) {
    switch (button) {
        case QMessageBox::Ok: return MsgBox::OK;
        case QMessageBox::Cancel: return MsgBox::Cancel;
        case QMessageBox::Abort: return MsgBox::Abort;
        case QMessageBox::Retry: return MsgBox::Retry;
        case QMessageBox::Ignore: return MsgBox::Ignore;
        case QMessageBox::Yes: return MsgBox::Yes;
        case QMessageBox::No: return MsgBox::No;
        // Any other return value counts as Cancel.
        default: return MsgBox::Cancel;
    }
}

// The window frame shows the title in its own, usually bold and larger type beside the frame's
// icon and buttons; Qt leaves room for the title in the normal type only, so a box with a short
// text cut its title. A spacer as wide as the title bar needs keeps the box at least that wide.
void leaveRoomForTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    const QFontMetrics fm(font);
    // The needed width is the title's advance in the enlarged bold font plus eight of that font's
    // line heights.
    const int width = fm.horizontalAdvance(box.windowTitle()) + 8 * fm.height();
    // The spacer sits in a new bottom row spanning every column, so it widens the box without
    // moving the widgets already there.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  std::max(1, grid->columnCount()));
}

}  // namespace

int QtMessageService::msgBox(const QString& text, int style, const QString& title) {
    QMessageBox box(iconFor(style), title.isEmpty() ? programTitle() : title, text, buttonsFor(style),
                    QApplication::activeWindow());
    const auto buttons = box.standardButtons();
    QList<QMessageBox::StandardButton> ordered;
    // The default button index counts in this fixed order, not in Qt's layout order. Example:
    // YesNoCancel with DefaultButton2 gives Yes, No, Cancel, so index 1 makes No the default.
    for (auto b : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No, QMessageBox::Abort, QMessageBox::Retry,
                   QMessageBox::Ignore, QMessageBox::Cancel})
        if (buttons & b) ordered.append(b);
    const int defaultIndex = (style & MsgBox::DefaultButton3) ? 2 : (style & MsgBox::DefaultButton2) ? 1 : 0;
    // A DefaultButton3 style on a two-button box finds no third entry and leaves Qt's own default.
    if (defaultIndex < ordered.size()) box.setDefaultButton(ordered[defaultIndex]);
    leaveRoomForTitle(box);
    return answerFor(box.exec());
}

InputBoxResult QtMessageService::inputBox(const QString& prompt, const QString& title, const QString& defaultText) {
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), title.isEmpty() ? programTitle() : title,
                                               prompt, QLineEdit::Normal, defaultText, &ok);
    // A cancelled dialog returns the default-constructed result, whatever text was typed.
    return ok ? InputBoxResult{true, text} : InputBoxResult{};
}
