#pragma once
// The program's menu manager: menus drawn with icons, the help text of the highlighted entry raised
// as MenuHelp, pop-up menus shown at the mouse. One for the whole program (oGestoreMenu()).
//
// A window tags the captions of its menu entries before it installs the manager: "caption|@help|#icon"
// gives an entry help and the icon of that key from the window's image list, "caption|@help|" help
// only. Installing strips the tags from the captions, sets the icons and keeps the help with the
// entry; it covers every menu that the window owns (its menu bar and its hidden pop-up menus).

#include <QHash>
#include <QIcon>
#include <QMetaObject>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

class QAction;
class QMenu;
class QWidget;

// The event object a window hands to the manager.
class EventiMenu : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    // Enabled true: show MenuHelp; false: clear the help.
    void MenuHelp(const QString& MenuText, const QString& MenuHelp, bool Enabled);
};

class GestoreMenu : public QObject {
    Q_OBJECT
public:
    using ImageList = QHash<QString, QIcon>;
    // Shows a pop-up menu and returns the chosen entry (null: none). Tests replace it.
    using PopupRunner = std::function<QAction*(QMenu* menu, const QPoint& globalPos)>;

    GestoreMenu();
    ~GestoreMenu() override;

    // Reads the tags of every entry of the window's menus, sets captions, icons and help, and
    // raises MenuHelp through `events` while an entry is highlighted. `mode` is kept for callers
    // that pass it; it changes nothing here. Installing a window again replaces the earlier install.
    void Installa(QWidget* window, const QString& name, const ImageList& images, int mode, EventiMenu* events);
    // Lets go of the window: no more MenuHelp from its menus.
    void Rilascia(QWidget* window);
    // Reads the tags of entries whose captions were changed since the install.
    void Aggiorna(QWidget* window);
    // Shows a menu at the mouse; the chosen entry runs (its triggered signal). Returns it.
    QAction* PopUp(QWidget* owner, QMenu* menu);

    void setPopupRunner(PopupRunner runner) { runner_ = std::move(runner); }
    bool installed(QWidget* window) const { return installs_.contains(window); }

    // What an install read from an entry's caption.
    static QString Help(const QAction* action);
    static QString IconKey(const QAction* action);
    // Splits "caption|@help|#icon" into its parts; false when the text holds no tags.
    static bool SplitCaption(const QString& text, QString* caption, QString* help, QString* icon);

private:
    struct Install {
        QPointer<QWidget> window;
        ImageList images;
        QPointer<EventiMenu> events;
        QList<QMetaObject::Connection> connections;
    };
    void tagEntries(Install& install);
    void hook(Install& install, QMenu* menu);

    QHash<QWidget*, Install> installs_;
    PopupRunner runner_;
};

// The one menu manager of the program.
GestoreMenu& oGestoreMenu();
