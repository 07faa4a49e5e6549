// The menu manager: caption tags, icons, help raised while an entry is highlighted, pop-ups.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QWidget>

#include "GestoreMenu.h"

namespace {

// A tagged caption has the form caption|@help|#icon, and the icon part may be empty. Text without
// the @ tag is not tagged, even if it contains a bar, as in the path case.
TEST(GestoreMenu, SplitsTaggedCaptions) {
    struct Case {
        const char* text;
        bool tagged;
        const char *caption, *help, *icon;
    } cases[] = {
        {"&Nuovo|@Crea una nuova configurazione|#Nuovo", true, "&Nuovo", "Crea una nuova configurazione", "Nuovo"},
        {"Sa&lva con nome...|@Salva configurazione con nome|", true, "Sa&lva con nome...", "Salva configurazione con nome", ""},
        {"&Proprietà|@Proprietà dell'oggetto selezionato|#Proprietà", true, "&Proprietà", "Proprietà dell'oggetto selezionato",
         "Proprietà"},
        {"Aggiungi &Item", false, "", "", ""},
        {"/percorso/con|barra.qcf", false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString caption, help, icon;
        ASSERT_EQ(GestoreMenu::SplitCaption(QString::fromUtf8(c.text), &caption, &help, &icon), c.tagged);
        // Outputs are compared only for tagged text, since untagged text leaves them unspecified.
        if (!c.tagged) continue;
        EXPECT_EQ(caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(help, QString::fromUtf8(c.help));
        EXPECT_EQ(icon, QString::fromUtf8(c.icon));
    }
}

class MenuWindow : public ::testing::Test {
protected:
    // The file menu holds one tagged and one plain entry. The popup is a separate hidden menu of
    // the window with one tagged entry, and both icon keys used by the tags are in the image list.
    MenuWindow() {
        bar = new QMenuBar(&window);
        file = bar->addMenu(QStringLiteral("&File"));
        tagged = file->addAction(QStringLiteral("&Salva|@Salva la configurazione|#Salva"));
        plain = file->addAction(QStringLiteral("&Esci"));
        popup = new QMenu(QStringLiteral("Errori"), &window);  // a hidden menu of the window
        clear = popup->addAction(QStringLiteral("&Cancella tutti gli errori|@Cancella tutti gli errori|#Elimina"));
        QPixmap p(16, 16);
        p.fill(Qt::blue);
        images.insert(QStringLiteral("Salva"), QIcon(p));
        images.insert(QStringLiteral("Elimina"), QIcon(p));
        // Each MenuHelp signal appends the help text when an entry is highlighted, or "<clear>"
        // when it is not, so the test can check the order of events.
        QObject::connect(&events, &EventiMenu::MenuHelp, [this](const QString&, const QString& help, bool on) {
            helps << (on ? help : QStringLiteral("<clear>"));
        });
    }
    // The manager from oGestoreMenu() is left with neither this window nor a popup runner, so
    // later tests do not reach this fixture's destroyed objects.
    ~MenuWindow() override {
        oGestoreMenu().Rilascia(&window);
        oGestoreMenu().setPopupRunner({});
    }

    QWidget window;
    QMenuBar* bar;
    QMenu* file;
    QMenu* popup;
    QAction* tagged;
    QAction* plain;
    QAction* clear;
    GestoreMenu::ImageList images;
    EventiMenu events;
    QStringList helps;
};

TEST_F(MenuWindow, InstallTagsEntriesAndRaisesHelpUntilReleased) {
    // Installing splits each caption, keeps only its visible part, sets the icon from the image
    // list and keeps help and icon key readable through Help and IconKey.
    oGestoreMenu().Installa(&window, QStringLiteral("/bin/frmOPC"), images, 2, &events);
    EXPECT_EQ(tagged->text(), "&Salva");
    EXPECT_FALSE(tagged->icon().isNull());
    EXPECT_EQ(GestoreMenu::Help(tagged), "Salva la configurazione");
    EXPECT_EQ(GestoreMenu::IconKey(clear), "Elimina");
    EXPECT_EQ(clear->text(), "&Cancella tutti gli errori");
    // An untagged entry gets no icon.
    EXPECT_TRUE(plain->icon().isNull());

    // Hovering a plain entry and hiding the menu both clear the help; entries of the hidden popup
    // are hooked too.
    emit file->hovered(tagged);
    emit file->hovered(plain);
    emit popup->hovered(clear);
    emit file->aboutToHide();
    EXPECT_EQ(helps, (QStringList{"Salva la configurazione", "<clear>", "Cancella tutti gli errori", "<clear>"}));

    // A caption changed later is read at the refresh.
    plain->setText(QStringLiteral("&Esci|@Chiude l'applicazione|#Esci"));
    // Aggiorna reads captions again, so a tag added after Installa is split as well.
    oGestoreMenu().Aggiorna(&window);
    EXPECT_EQ(plain->text(), "&Esci");
    EXPECT_EQ(GestoreMenu::Help(plain), "Chiude l'applicazione");

    // After Rilascia, hover signals no longer reach the events object.
    oGestoreMenu().Rilascia(&window);
    helps.clear();
    emit file->hovered(tagged);
    EXPECT_TRUE(helps.isEmpty());
}

TEST_F(MenuWindow, PopUpRunsTheChosenEntry) {
    oGestoreMenu().Installa(&window, QString(), images, 2, &events);
    int ran = 0;
    QObject::connect(clear, &QAction::triggered, [&] { ++ran; });
    QMenu* shown = nullptr;
    // The runner stands in for showing the menu: it records which menu was passed and returns
    // clear as the chosen entry.
    oGestoreMenu().setPopupRunner([&](QMenu* m, const QPoint&) {
        shown = m;
        return clear;
    });
    // PopUp returns the chosen action and triggers it exactly once.
    EXPECT_EQ(oGestoreMenu().PopUp(&window, popup), clear);
    EXPECT_EQ(shown, popup);
    EXPECT_EQ(ran, 1);
    // A disabled entry does not run; no menu shows nothing.
    clear->setEnabled(false);
    // The disabled entry is still returned by the runner but must not be triggered.
    oGestoreMenu().PopUp(&window, popup);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(oGestoreMenu().PopUp(&window, nullptr), nullptr);
}

}  // namespace
