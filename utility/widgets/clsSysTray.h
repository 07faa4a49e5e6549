#pragma once
// An icon in the desktop's notification area. The owner control receives the icon's mouse actions as
// mouse-move events whose x coordinate, in pixels, is the mouse message number (EventiMouseEnum);
// GetMouseEvent turns that x, in twips, back into the number.

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <memory>

#include "KvUtility.h"

class QWidget;

// What the notification area is told about the icon.
struct NotifyIconData {
    qint32 cbSize = 0;
    QPointer<QWidget> hWnd;  // the owner control
    qint32 uID = 0;
    qint32 uFlags = 0;
    qint32 uCallbackMessage = 0;
    QIcon hIcon;
    QString szTip;  // 64 characters: " text " and a NUL, filled with spaces
};

enum class NotifyMessage { Add, Modify, Delete };

// The notification area. The default one is QSystemTrayIcon; tests give their own.
class KVUTIL_EXPORT TrayArea {
public:
    virtual ~TrayArea();
    // Returns false when the area refuses (for Add: the icon is not shown).
    virtual bool notify(NotifyMessage message, const NotifyIconData& data) = 0;
};

class KVUTIL_EXPORT clsSysTray {
public:
    explicit clsSysTray(std::unique_ptr<TrayArea> area = nullptr);
    ~clsSysTray();
    clsSysTray(const clsSysTray&) = delete;
    clsSysTray& operator=(const clsSysTray&) = delete;

    // Turns an x coordinate in twips back into a pixel count: the mouse message number.
    static qint32 GetMouseEvent(float X);

    QWidget* OwnerControl() const { return owner_; }
    // Refused with a message while the icon is shown.
    void setOwnerControl(QWidget* control);

    QString ToolTipText() const { return data_.szTip; }
    void setToolTipText(const QString& text);

    QIcon Icon() const { return icon_; }
    void setIcon(const QIcon& picture);

    bool Remove();
    bool Add();

    bool shown() const { return shown_; }

    static constexpr int TipLength = 64;

    // The mouse messages a click on the icon stands for, in order.
    static QList<qint32> mouseMessages(QSystemTrayIcon::ActivationReason reason);
    // Sends the owner a mouse-move event with x = message.
    static void deliverMouseMessage(QWidget* owner, qint32 message);

private:
    std::unique_ptr<TrayArea> area_;
    NotifyIconData data_;
    QPointer<QWidget> owner_;
    QIcon icon_;
    bool shown_ = false;
    bool ownerSet_ = false;
    bool iconSet_ = false;
};
