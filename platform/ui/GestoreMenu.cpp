/*
 * Keeps one Install per window, keyed by the window pointer, holding its image list, its event
 * object and every signal connection made for it. Installa first drops any earlier install. It
 * then rewrites the tagged captions of each child menu into caption, help and icon, and connects
 * each menu's hovered and aboutToHide signals so that MenuHelp is raised on the event object.
 * Rilascia, the window's destroyed signal and the destructor end an install, while Aggiorna reruns
 * only the tagging.
 */
#include "GestoreMenu.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QWidget>

namespace {
const char* const HelpProperty = "vantrelMenuHelp";
const char* const IconProperty = "vantrelMenuIcon";
}  // namespace

GestoreMenu::GestoreMenu() = default;

GestoreMenu::~GestoreMenu() {
    for (Install& i : installs_)
        for (const auto& c : i.connections) disconnect(c);
}

bool GestoreMenu::SplitCaption(const QString& text, QString* caption, QString* help, QString* icon) {
    // Example: "Apri|@Apre un file|#open" gives caption "Apri"; the rest "Apre un file|#open"
    // splits at its bar into help "Apre un file" and icon "open". Text after the second bar
    // without a leading '#' yields an empty icon.
    const qsizetype at = text.indexOf(QLatin1String("|@"));
    if (at < 0) return false;
    *caption = text.left(at);
    QString rest = text.mid(at + 2);
    const qsizetype bar = rest.indexOf(u'|');
    if (bar < 0) {
        *help = rest;
        icon->clear();
        return true;
    }
    *help = rest.left(bar);
    rest = rest.mid(bar + 1);
    *icon = rest.startsWith(u'#') ? rest.mid(1) : QString();
    return true;
}

QString GestoreMenu::Help(const QAction* action) { return action ? action->property(HelpProperty).toString() : QString(); }

QString GestoreMenu::IconKey(const QAction* action) {
    return action ? action->property(IconProperty).toString() : QString();
}

void GestoreMenu::tagEntries(Install& install) {
    if (!install.window) return;
    for (QMenu* menu : install.window->findChildren<QMenu*>()) {
        for (QAction* a : menu->actions()) {
            QString caption, help, icon;
            // Captions already stripped hold no "|@", so a second pass, as Aggiorna makes, skips
            // them and touches only entries tagged again since.
            if (!SplitCaption(a->text(), &caption, &help, &icon)) continue;
            a->setText(caption);
            a->setProperty(HelpProperty, help);
            a->setProperty(IconProperty, icon);
            if (!icon.isEmpty() && install.images.contains(icon)) a->setIcon(install.images.value(icon));
        }
    }
}

void GestoreMenu::hook(Install& install, QMenu* menu) {
    // Held as a QPointer so the lambdas return early once the event object has been deleted.
    QPointer<EventiMenu> events = install.events;
    install.connections << connect(menu, &QMenu::hovered, this, [events](QAction* a) {
        if (!events || !a) return;
        const QString help = Help(a);
        if (help.isEmpty() || a->isSeparator())
            emit events->MenuHelp(a->text(), QString(), false);
        else
            emit events->MenuHelp(a->text(), help, true);
    });
    // Closing a menu clears the help line.
    install.connections << connect(menu, &QMenu::aboutToHide, this, [events] {
        if (events) emit events->MenuHelp(QString(), QString(), false);
    });
}

void GestoreMenu::Installa(QWidget* window, const QString& name, const ImageList& images, int mode, EventiMenu* events) {
    Q_UNUSED(name);
    Q_UNUSED(mode);
    if (!window) return;
    // Dropping the earlier install disconnects its hooks first, so installing again never doubles
    // the MenuHelp signals.
    Rilascia(window);
    Install& install = installs_[window];
    install.window = window;
    install.images = images;
    install.events = events;
    tagEntries(install);
    for (QMenu* menu : window->findChildren<QMenu*>()) hook(install, menu);
    // A window that goes away releases itself.
    install.connections << connect(window, &QObject::destroyed, this, [this, window] { installs_.remove(window); });
}

void GestoreMenu::Rilascia(QWidget* window) {
    auto it = installs_.find(window);
    if (it == installs_.end()) return;
    for (const auto& c : it->connections) disconnect(c);
    installs_.erase(it);
}

void GestoreMenu::Aggiorna(QWidget* window) {
    auto it = installs_.find(window);
    if (it != installs_.end()) tagEntries(*it);
}

QAction* GestoreMenu::PopUp(QWidget* owner, QMenu* menu) {
    Q_UNUSED(owner);
    if (!menu) return nullptr;
    const QPoint at = QCursor::pos();
    if (runner_) {
        QAction* chosen = runner_(menu, at);
        if (chosen && chosen->isEnabled()) chosen->trigger();
        return chosen;
    }
    return menu->exec(at);  // runs the chosen entry itself
}

GestoreMenu& oGestoreMenu() {
    static GestoreMenu manager;  // kept until the program ends
    return manager;
}
