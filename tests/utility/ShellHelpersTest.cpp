/*
 * Exercises the shell helpers on real Qt widgets: the KvLV header and row functions, the about box
 * opened by KvFile::ShowAboutForm, the folder dialog of BrowseFolder, and clsSysTray over a
 * recording TrayArea. A modal window is driven by onNextModal, which queues a check that runs once
 * the window's own event loop starts. The check must close the window, or the call that opened it
 * never returns. Message boxes go to ScriptedMessageService, where the texts, styles and titles
 * are recorded instead of shown, and URLs opened by the about box are caught by UrlRecorder.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "BrowseFolder.h"
#include "KvFile.h"
#include "KvLV.h"
#include "ScriptedMessageService.h"
#include "clsSysTray.h"
#include "frmAbout.h"

namespace {
// Runs check on the modal window that the next call opens, from inside its event loop.
void onNextModal(std::function<void(QWidget*)> check) {
    // A zero-delay single shot runs only when an event loop next processes events, which is the
    // modal's exec inside the following call. So onNextModal must be called before the call that
    // opens the window, and the check must close that window.
    QTimer::singleShot(0, qApp, [check = std::move(check)] {
        QWidget* modal = QApplication::activeModalWidget();
        check(modal);
    });
}

void click(QWidget* w) {
    const QPointF p(2, 2);
    // The events are sent straight to the widget at (2,2) and handled synchronously, so the click
    // takes effect before click returns, with no real pointer involved.
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() {
        // While this object lives, opening an http, https or mailto URL calls its open slot
        // instead of launching a program; the destructor unregisters, so later tests are not
        // affected.
        for (const char* s : {"http", "https", "mailto"}) QDesktopServices::setUrlHandler(s, this, "open");
    }
    ~UrlRecorder() override {
        for (const char* s : {"http", "https", "mailto"}) QDesktopServices::unsetUrlHandler(s);
    }
    QList<QUrl> opened;
public slots:
    // It is reached by the name "open" given to setUrlHandler, so it must stay a slot with this
    // signature.
    void open(const QUrl& url) { opened << url; }
};
}  // namespace

TEST(KvLV, HeaderFontStyles) {
    struct Case {
        bool bold, italic, underline, strikeOut;
    };
    QTreeWidget tree;
    tree.setHeaderLabels({"Data", "Log"});
    QFont original = tree.header()->font();
    // Each case sets all four styles at once; besides the flags, the weight must be exactly Bold
    // or Normal, and the family and point size must not change.
    for (const Case& c : {Case{true, false, false, false}, Case{false, true, true, false},
                          Case{true, true, true, true}, Case{false, false, false, true}}) {
        KvLV::SetHeaderFontStyle(&tree, c.bold, c.italic, c.underline, c.strikeOut);
        const QFont f = tree.header()->font();
        EXPECT_EQ(f.bold(), c.bold);
        EXPECT_EQ(f.weight(), c.bold ? QFont::Bold : QFont::Normal);
        EXPECT_EQ(f.italic(), c.italic);
        EXPECT_EQ(f.underline(), c.underline);
        EXPECT_EQ(f.strikeOut(), c.strikeOut);
        EXPECT_EQ(f.family(), original.family());
        EXPECT_EQ(f.pointSizeF(), original.pointSizeF());
    }
    QTableWidget table(3, 2);
    // Called with the list alone, the header becomes bold.
    KvLV::SetHeaderFontStyle(&table);
    EXPECT_TRUE(table.horizontalHeader()->font().bold());

    // Not a list: nothing happens.
    QLabel label;
    const QFont before = label.font();
    // A widget that is not a list, or null, is ignored by all three functions, and RigheVisibili
    // gives 0.
    KvLV::SetHeaderFontStyle(&label, true, true);
    KvLV::FlatHeaders(&label);
    KvLV::SetHeaderFontStyle(nullptr);
    EXPECT_EQ(label.font(), before);
    EXPECT_EQ(KvLV::RigheVisibili(&label), 0);
    EXPECT_EQ(KvLV::RigheVisibili(nullptr), 0);
}

TEST(KvLV, FlatHeadersTogglesAndATwiceRestores) {
    QTreeWidget tree;
    // FlatHeaders flips whether the header sections can be clicked, so a second call gives back
    // the starting state.
    const bool buttons = tree.header()->sectionsClickable();
    KvLV::FlatHeaders(&tree);
    EXPECT_NE(tree.header()->sectionsClickable(), buttons);
    KvLV::FlatHeaders(&tree);
    EXPECT_EQ(tree.header()->sectionsClickable(), buttons);
}

TEST(KvLV, RigheVisibiliCountsTheRowsThatFitWhole) {
    for (int height : {120, 200, 333}) {
        QTreeWidget tree;
        tree.setHeaderLabels({"Data", "Log"});
        tree.resize(300, height);
        tree.show();
        // Counted before any row exists, the result must equal the count with 100 rows, so the
        // count comes from the height of a text row and not from the rows present.
        const int emptyCount = KvLV::RigheVisibili(&tree);
        for (int i = 0; i < 100; ++i) tree.addTopLevelItem(new QTreeWidgetItem({QString::number(i), "riga"}));
        const int n = KvLV::RigheVisibili(&tree);
        ASSERT_GT(n, 0) << height;
        EXPECT_EQ(emptyCount, n) << "an empty list counts with the height of a text row";
        const int viewport = tree.viewport()->height();
        // The rectangle's bottom is inclusive, hence viewport - 1: row n - 1 ends inside the
        // viewport and row n does not, so n counts exactly the rows that fit whole.
        EXPECT_LE(tree.visualItemRect(tree.topLevelItem(n - 1)).bottom(), viewport - 1) << height;
        EXPECT_GT(tree.visualItemRect(tree.topLevelItem(n)).bottom(), viewport - 1) << height;
    }
}

TEST(frmAbout, ShowAboutFormFillsTheBoxAndShowsLinksOnlyWhenGiven) {
    struct Case {
        const char* name;
        QString email, web;
    };
    for (const Case& c : {Case{"none", {}, {}}, Case{"mail only", "info@esempio.it", {}},
                          Case{"both", "info@esempio.it", "www.esempio.it"}}) {
        bool seen = false;
        onNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<frmAbout*>(modal);
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->windowTitle(), " Informazioni su Vantrel");
            EXPECT_EQ(box->findChild<QLabel*>("lblTitle")->text(), "Vantrel");
            // The version is built from major 2, minor 5 and revision 7, with the minor number in
            // two digits.
            EXPECT_EQ(box->findChild<QLabel*>("lblVersion")->text(), "Versione 2.05   Rev. 7");
            EXPECT_EQ(box->findChild<QLabel*>("lblCopyright")->text(), "Copyright (C) 2026");
            EXPECT_EQ(box->findChild<QLabel*>("lblEmail")->isVisible(), !c.email.isEmpty()) << c.name;
            EXPECT_EQ(box->findChild<QLabel*>("lblMail")->isVisible(), !c.email.isEmpty()) << c.name;
            EXPECT_EQ(box->findChild<QLabel*>("lblHomePage")->isVisible(), !c.web.isEmpty()) << c.name;
            EXPECT_EQ(box->findChild<QLabel*>("lblWeb")->isVisible(), !c.web.isEmpty()) << c.name;
            if (!c.email.isEmpty()) {
                EXPECT_EQ(box->findChild<QLabel*>("lblMail")->text(), c.email);
            }
            if (!c.web.isEmpty()) {
                EXPECT_EQ(box->findChild<QLabel*>("lblWeb")->text(), c.web);
            }
            auto* ok = box->findChild<QPushButton*>("cmdOK");
            EXPECT_TRUE(ok->isDefault());
            // OK is the default button and closes the box, which is what lets ShowAboutForm
            // return, after which no modal window remains.
            ok->click();
        });
        KvFile::ShowAboutForm("Vantrel", "Copyright (C) 2026", 2, 5, 7, c.email, c.web);
        EXPECT_TRUE(seen) << c.name;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST(frmAbout, LinksOpenMailAndWebAndEscapeCloses) {
    UrlRecorder urls;
    onNextModal([](QWidget* modal) {
        ASSERT_NE(modal, nullptr);
        click(modal->findChild<QLabel*>("lblMail"));
        click(modal->findChild<QLabel*>("lblWeb"));
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(modal, &esc);
    });
    // Clicking the mail label opens "mailto:" plus the address, and the web label opens its text
    // as a URL; Escape closes the box.
    KvFile::ShowAboutForm("Vantrel", "", 1, 0, -1, "info@esempio.it", "https://www.esempio.it");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_EQ(urls.opened.size(), 2);
    EXPECT_EQ(urls.opened[0], QUrl("mailto:info@esempio.it"));
    EXPECT_EQ(urls.opened[1], QUrl("https://www.esempio.it"));
}

TEST(BrowseFolder, CancelGivesEmptyTextAndAChoiceGivesThePath) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("Configurazioni"));
    const QString chosen = QDir::cleanPath(dir.filePath("Configurazioni"));

    onNextModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Scegli la cartella");
        // The call goes through QDialog, where reject and accept are public; virtual dispatch
        // still reaches QFileDialog's own versions.
        static_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_EQ(BrowseFolder::BrowseForFolder(nullptr, "Scegli la cartella"), QString());

    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        dialog->setDirectory(chosen);
        // Both the directory and the selected file are set to the folder, so accepting returns the
        // folder itself.
        dialog->selectFile(chosen);
        static_cast<QDialog*>(dialog)->accept();
    });
    const QString result = BrowseFolder::BrowseForFolder(nullptr, "Scegli la cartella");
    EXPECT_EQ(result, chosen);
    // The result must be a plain path: no NUL character may be left inside it.
    EXPECT_FALSE(result.contains(QChar(0)));
}

namespace {
// Records what the notification area is told; answers Add as the test says.
class FakeTrayArea final : public TrayArea {
public:
    // The log lives outside the fake, which the tray owns, so what was sent can still be read
    // after the tray is destroyed, as the check of the final Delete needs.
    struct Log {
        QList<NotifyMessage> messages;
        QList<NotifyIconData> data;
        bool acceptAdd = true;
    };
    explicit FakeTrayArea(Log& log) : log_(log) {}
    bool notify(NotifyMessage message, const NotifyIconData& data) override {
        log_.messages << message;
        log_.data << data;
        // Only Add can be refused, by clearing acceptAdd; every other message reports success.
        return message != NotifyMessage::Add || log_.acceptAdd;
    }

private:
    Log& log_;
};

// The texts are compared literally, so spelling and accents must match exactly.
const QString AlreadyShown = QStringLiteral("Icona già visualizzata nella TrayArea.");
const QString NoIcon =
    QStringLiteral("Impossibile procedere prima di impostare un'icona da visualizzare (proprietà Icon).");
const QString NoOwner =
    QStringLiteral("Impossibile visualizzare l'icona prima di impostare un controllo (proprietà OwnerControl).");
const QString OwnerWhileShown = QStringLiteral("Impossibile cambiare il controllo quando l'icona è gia attiva.");
}  // namespace

TEST(clsSysTray, RefusalsInOrder) {
    struct Case {
        const char* name;
        bool icon, owner, shownBefore;
        QString message;
    };
    // The checks come in a fixed order: missing icon first (even when the owner is set), then
    // missing owner, then the icon already shown.
    const Case cases[] = {
        {"nothing set", false, false, false, NoIcon},
        {"owner only", false, true, false, NoIcon},
        {"icon only", true, false, false, NoOwner},
        {"already shown", true, true, true, AlreadyShown},
    };
    for (const Case& c : cases) {
        ScopedScriptedMessages messages;
        FakeTrayArea::Log log;
        QWidget owner;
        clsSysTray tray(std::make_unique<FakeTrayArea>(log));
        // Setting a null QIcon still counts as setting the icon: the "icon only" case fails on the
        // owner, not on the icon.
        if (c.icon) tray.setIcon(QIcon());
        if (c.owner) tray.setOwnerControl(&owner);
        if (c.shownBefore) {
            ASSERT_TRUE(tray.Add());
        }
        // Cleared after the first Add, so only the refused call's box is counted: one exclamation
        // box with an empty title.
        messages->clear();
        EXPECT_FALSE(tray.Add()) << c.name;
        ASSERT_EQ(messages->shown().size(), 1) << c.name;
        EXPECT_EQ(messages->shown()[0].text, c.message) << c.name;
        EXPECT_EQ(MsgBox::iconOf(messages->shown()[0].style), MsgBox::Exclamation);
        EXPECT_TRUE(messages->shown()[0].title.isEmpty());
        EXPECT_EQ(log.messages.count(NotifyMessage::Add), c.shownBefore ? 1 : 0) << c.name;
    }
}

TEST(clsSysTray, AddRemoveOwnerAndTip) {
    ScopedScriptedMessages messages;
    FakeTrayArea::Log log;
    QWidget owner, other;
    {
        clsSysTray tray(std::make_unique<FakeTrayArea>(log));
        EXPECT_TRUE(tray.Icon().isNull());
        tray.setIcon(QIcon(QPixmap(16, 16)));
        tray.setOwnerControl(&owner);
        ASSERT_TRUE(tray.Add());
        // The Add record carries the owner widget and fixed values in its other fields, checked
        // here as numbers.
        const NotifyIconData added = log.data.last();
        EXPECT_EQ(added.cbSize, 88);
        EXPECT_EQ(added.hWnd.data(), &owner);
        EXPECT_EQ(added.uID, 1);
        EXPECT_EQ(added.uFlags, 7);
        EXPECT_EQ(added.uCallbackMessage, 512);

        // While shown: the owner stays, a new tip is sent at once.
        tray.setOwnerControl(&other);
        EXPECT_EQ(messages->texts(), QStringList{OwnerWhileShown});
        EXPECT_EQ(tray.OwnerControl(), &owner);
        // With the icon shown, a new tip is sent at once as Modify; the field holds a space, the
        // text, a space and then a NUL.
        tray.setToolTipText("Vantrel");
        EXPECT_EQ(log.messages.last(), NotifyMessage::Modify);
        EXPECT_TRUE(log.data.last().szTip.startsWith(QStringLiteral(" Vantrel ") + QChar(0)));

        EXPECT_TRUE(tray.Remove());
        EXPECT_EQ(log.messages.last(), NotifyMessage::Delete);
        // Remove reports true again, but a second Delete is not sent.
        EXPECT_TRUE(tray.Remove()) << "always true";
        EXPECT_EQ(log.messages.count(NotifyMessage::Delete), 1);
        // Once removed, the owner may change without a box, and the next Add sends the new owner.
        tray.setOwnerControl(&other);  // accepted now
        EXPECT_EQ(tray.OwnerControl(), &other);
        EXPECT_EQ(messages->shown().size(), 1);
        EXPECT_TRUE(tray.Add()) << "Remove then Add shows the icon again";
        EXPECT_EQ(log.data.last().hWnd.data(), &other);
    }
    // Destroying a tray whose icon is shown sends Delete.
    EXPECT_EQ(log.messages.last(), NotifyMessage::Delete) << "the end of the object removes the icon";

    // A refused Add leaves the icon not shown.
    log.acceptAdd = false;
    clsSysTray refused(std::make_unique<FakeTrayArea>(log));
    refused.setIcon(QIcon());
    refused.setOwnerControl(&owner);
    EXPECT_FALSE(refused.Add());
    // A refused Add leaves shown() false.
    EXPECT_FALSE(refused.shown());
}

TEST(clsSysTray, TipField) {
    struct Case {
        QString text, expected;
    };
    // The field is always 64 characters long. Text is wrapped as space, text, space and NUL,
    // padded with spaces. Empty text gives the NUL alone, then spaces. Text that is too long is
    // cut: 70 characters give a space and the first 63, 62 give space + 62 + space with no NUL,
    // and 61 just fit with the NUL.
    const QString seventy = QString(70, u'x').replace(0, 3, "abc");
    const Case cases[] = {
        {"Vantrel", (" Vantrel " + QString(QChar(0))).leftJustified(64, u' ')},
        {QString(), QString(QChar(0)).leftJustified(64, u' ')},
        {seventy, u' ' + seventy.left(63)},
        {QString(62, u'y'), u' ' + QString(62, u'y') + u' '},
        {QString(61, u'y'), u' ' + QString(61, u'y') + u' ' + QChar(0)},
    };
    FakeTrayArea::Log log;
    clsSysTray tray(std::make_unique<FakeTrayArea>(log));
    for (const Case& c : cases) {
        tray.setToolTipText(c.text);
        EXPECT_EQ(tray.ToolTipText(), c.expected) << qPrintable(c.text);
        EXPECT_EQ(tray.ToolTipText().size(), 64);
    }
    // Setting the tip while the icon is not shown only stores it.
    EXPECT_TRUE(log.messages.isEmpty()) << "nothing is sent while the icon is not shown";
}

namespace {
class MouseWatcher : public QWidget {
public:
    QList<qint32> messages;

protected:
    void mouseMoveEvent(QMouseEvent* e) override {
        // As a program does: the x coordinate in twips, turned back into the mouse message.
        messages << clsSysTray::GetMouseEvent(float(e->position().x() * 15));
    }
};
}  // namespace

TEST(clsSysTray, MouseActionsReachTheOwnerAsMessageNumbers) {
    struct Case {
        QSystemTrayIcon::ActivationReason reason;
        QList<qint32> expected;
    };
    // Each activation reason becomes its sequence of mouse messages, delivered to the owner one by
    // one as mouse moves; Unknown gives none.
    for (const Case& c : {Case{QSystemTrayIcon::Trigger, {ST_LBUTTONDOWN, ST_LBUTTONUP}},
                          Case{QSystemTrayIcon::DoubleClick, {ST_LBUTTONDBLCLK}},
                          Case{QSystemTrayIcon::Context, {ST_RBUTTONDOWN, ST_RBUTTONUP}},
                          Case{QSystemTrayIcon::MiddleClick, {ST_MBUTTONDOWN, ST_MBUTTONUP}},
                          Case{QSystemTrayIcon::Unknown, {}}}) {
        MouseWatcher owner;
        for (qint32 m : clsSysTray::mouseMessages(c.reason)) clsSysTray::deliverMouseMessage(&owner, m);
        EXPECT_EQ(owner.messages, c.expected) << int(c.reason);
    }
    // GetMouseEvent divides by 15 and drops the fraction: 7680 / 15 = 512, 7695 / 15 = 513, and
    // 7.4 / 15 gives 0.
    EXPECT_EQ(clsSysTray::GetMouseEvent(7680.0f), 512);
    EXPECT_EQ(clsSysTray::GetMouseEvent(7695.0f), 513);
    EXPECT_EQ(clsSysTray::GetMouseEvent(7.4f), 0);
    // With no owner the message is simply dropped.
    clsSysTray::deliverMouseMessage(nullptr, ST_LBUTTONUP);  // no owner: nothing
}

#include "ShellHelpersTest.moc"
