/*
 * Shows one icon in the desktop's notification area and turns its clicks into mouse messages for
 * an owner widget. clsSysTray keeps a single NotifyIconData record and sends it to a TrayArea as
 * Add, Modify or Delete; with no area given it uses QtTrayArea, which wraps QSystemTrayIcon. Add
 * needs an icon and an owner first, setters send Modify only while the icon is shown, and the
 * destructor removes it. Each activation becomes one or two message numbers, sent to the owner as
 * mouse-move events whose x is the number.
 */
#include "clsSysTray.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <cmath>

#include "MessageService.h"

TrayArea::~TrayArea() = default;

namespace {
constexpr int TwipsPerPixel = 15;

// The notification area of the desktop, through QSystemTrayIcon.
class QtTrayArea final : public TrayArea {
public:
    // Add builds a new QSystemTrayIcon on every call and fails when the desktop has no tray;
    // Modify and Delete fail when no icon exists.
    bool notify(NotifyMessage message, const NotifyIconData& data) override {
        switch (message) {
            case NotifyMessage::Add: {
                if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
                icon_ = std::make_unique<QSystemTrayIcon>();
                // Queued, so that a handler may remove the icon without pulling it from under its signal.
                QObject::connect(
                    icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                    [owner = data.hWnd](QSystemTrayIcon::ActivationReason reason) {
                        // owner is a QPointer, so once the owner is destroyed it yields null and
                        // deliverMouseMessage does nothing.
                        for (qint32 m : clsSysTray::mouseMessages(reason)) clsSysTray::deliverMouseMessage(owner, m);
                    },
                    Qt::QueuedConnection);
                apply(data);
                icon_->show();
                return true;
            }
            case NotifyMessage::Modify:
                if (!icon_) return false;
                apply(data);
                return true;
            case NotifyMessage::Delete:
                if (!icon_) return false;
                icon_->hide();
                icon_.reset();
                return true;
        }
        // Reached only for a value outside the three enumerators.
        return false;
    }

private:
    // Example: a tip of " Ciao " followed by NUL and spaces becomes "Ciao"; a field with no NUL,
    // such as the 64 spaces set at construction, is taken whole and trims to an empty tip.
    void apply(const NotifyIconData& data) {
        icon_->setIcon(data.hIcon);
        // The tip is the text up to its terminator.
        icon_->setToolTip(data.szTip.section(QChar(0), 0, 0).trimmed());
    }

    std::unique_ptr<QSystemTrayIcon> icon_;
};

void exclamation(const QString& text) { messageService().msgBox(text, MsgBox::Exclamation, QString()); }
}  // namespace

clsSysTray::clsSysTray(std::unique_ptr<TrayArea> area)
    : area_(area ? std::move(area) : std::make_unique<QtTrayArea>()) {
    data_.szTip = QString(TipLength, u' ');
}

clsSysTray::~clsSysTray() { Remove(); }

// Divides by 15 and rounds half away from zero: 1500 gives 100, and 22.5 gives 2.
qint32 clsSysTray::GetMouseEvent(float X) { return qint32(std::lround(double(X) / TwipsPerPixel)); }

void clsSysTray::setOwnerControl(QWidget* control) {
    if (shown_) {
        exclamation(QStringLiteral("Impossibile cambiare il controllo quando l'icona è gia attiva."));
        return;
    }
    owner_ = control;
    // A null control clears ownerSet_, so the next Add is refused.
    ownerSet_ = control != nullptr;
}

void clsSysTray::setToolTipText(const QString& text) {
    const QString cut = text.left(TipLength);
    // Example: "Ciao" becomes " Ciao " plus NUL, then 57 spaces pad the field to exactly 64; an
    // empty text is a lone NUL padded the same way.
    QString field = cut.isEmpty() ? QString(QChar(0)) : u' ' + cut + u' ' + QChar(0);
    data_.szTip = field.leftJustified(TipLength, u' ', true);
    // While hidden, the new tip waits in data_ for the next Add.
    if (shown_) area_->notify(NotifyMessage::Modify, data_);
}

void clsSysTray::setIcon(const QIcon& picture) {
    icon_ = picture;
    data_.hIcon = picture;
    iconSet_ = true;
    if (shown_) area_->notify(NotifyMessage::Modify, data_);
}

bool clsSysTray::Add() {
    if (shown_) {
        exclamation(QStringLiteral("Icona già visualizzata nella TrayArea."));
        return false;
    }
    if (!iconSet_) {
        exclamation(QStringLiteral("Impossibile procedere prima di impostare un'icona da visualizzare (proprietà Icon)."));
        return false;
    }
    if (!ownerSet_ || !owner_) {
        exclamation(QStringLiteral(
            "Impossibile visualizzare l'icona prima di impostare un controllo (proprietà OwnerControl)."));
        return false;
    }
    // QtTrayArea reads only hWnd, hIcon and szTip; the other fields are fixed values sent with
    // every Add.
    data_.cbSize = 88;
    data_.hWnd = owner_;
    data_.uID = 1;
    data_.uFlags = 7;
    data_.uCallbackMessage = ST_MOUSEMOVE;
    // A refused Add leaves shown_ false, so Add can be tried again.
    shown_ = area_->notify(NotifyMessage::Add, data_);
    return shown_;
}

bool clsSysTray::Remove() {
    if (shown_) {
        // The result of Delete is ignored; shown_ is cleared and true returned either way.
        area_->notify(NotifyMessage::Delete, data_);
        shown_ = false;
    }
    return true;
}

QList<qint32> clsSysTray::mouseMessages(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger: return {ST_LBUTTONDOWN, ST_LBUTTONUP};
        case QSystemTrayIcon::DoubleClick: return {ST_LBUTTONDBLCLK};
        case QSystemTrayIcon::Context: return {ST_RBUTTONDOWN, ST_RBUTTONUP};
        case QSystemTrayIcon::MiddleClick: return {ST_MBUTTONDOWN, ST_MBUTTONUP};
        // Unknown yields an empty list, so nothing is delivered.
        case QSystemTrayIcon::Unknown: break;
    }
    return {};
}

void clsSysTray::deliverMouseMessage(QWidget* owner, qint32 message) {
    if (!owner) return;
    const QPointF local(message, 0);
    QMouseEvent event(QEvent::MouseMove, local, owner->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    // Qt passes a move without buttons only to a widget that tracks the mouse; the owner gets it
    // either way, as it would from the notification area.
    QPointer<QWidget> guard = owner;
    const bool tracking = owner->hasMouseTracking();
    owner->setMouseTracking(true);
    QCoreApplication::sendEvent(owner, &event);
    // The guard covers a handler that deletes the owner during sendEvent; tracking is then not
    // restored.
    if (guard) guard->setMouseTracking(tracking);
}
