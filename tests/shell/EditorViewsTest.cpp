// The configuration editors in the main window on the demonstration plant: the tree's nodes open
// them, their changes reach the tree, and a page list that hands over to a page's totals is
// replaced safely.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTreeWidget>

#include "DataStore.h"
#include "ListSupport.h"
#include "ShellFixture.h"
#include "frmEditPagVis.h"
#include "frmMain.h"
#include "frmPagVis.h"

namespace {

class EditorViews : public ShellFixture {
protected:
    // Copies every file of the demo folder next to the built binaries into configDir, so each test
    // edits its own copy of the plant. The login prompt always answers yes, and the callback given
    // to setCompilaRisultati ignores its arguments.
    EditorViews() {
        const QDir demo(QDir(QStringLiteral(VANTREL_BIN_DIR)).filePath("demo"));
        for (const QString& f : demo.entryList(QDir::Files)) QFile::copy(demo.filePath(f), QDir(configDir).filePath(f));
        main = std::make_unique<frmMain>();
        main->setLoginPrompt([] { return true; });
        main->setCompilaRisultati([](bool, qint32, const QDateTime&) {});
        // Each test calls ApriConfigurazione, which opens the copied Demo.QVD named here.
        shellState().FileConfigurazione = QDir(configDir).filePath("Demo.QVD");
    }
    ~EditorViews() override {
        // Closes the configuration while the window still exists; the unique_ptr destroys the
        // window afterwards.
        if (main) main->ChiudiConfigurazione();
    }
    // Walks every tree item and keeps those whose UserRole data equals key, then collects the
    // texts of their direct children. If several items share the key, all their children are
    // appended; if no item matches, the result is empty.
    QStringList children(const QString& key) const {
        QStringList r;
        for (QTreeWidgetItemIterator it(main->tv()); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toString() == key)
                for (int i = 0; i < (*it)->childCount(); ++i) r << (*it)->child(i)->text(0);
        return r;
    }
    // Looks up a KeyedList by object name inside the current view. The tests dereference the
    // result without a null check, so the named list must exist in that view.
    KeyedList* list(const char* name) const { return main->frmCorrente()->findChild<KeyedList*>(name); }

    std::unique_ptr<frmMain> main;
};

}  // namespace

TEST_F(EditorViews, RootNodesOpenTheEditorsUnderTheEditLock) {
    ASSERT_TRUE(main->ApriConfigurazione());
    // Each row gives a tree key, the object name of the view that key must open, and the list in
    // that view that must have rows.
    const struct {
        const char* node;
        const char* view;
        const char* list;
    } roots[] = {{"Categorie", "frmCategorie", "lv"},
                 {"UdM", "frmUdM", "lvTot"},
                 {"Pagine", "frmPagVis", "lvPagine"},
                 {"PagineMensili", "frmPagVis", "lvPagine"},
                 {"Schedule", "frmSchedule", "lv"}};
    // Every root is visited twice, first locked and then unlocked; the "pic" widget's visibility
    // must follow the lock state each time.
    for (bool unlocked : {false, true}) {
        main->AbilitaModifiche(unlocked);
        for (const auto& r : roots) {
            SCOPED_TRACE(std::string(r.node) + (unlocked ? " unlocked" : " locked"));
            main->SelezionaNodo(r.node, false);
            ASSERT_EQ(main->frmCorrente()->objectName(), r.view);
            EXPECT_GT(list(r.list)->rowCount(), 0);
            EXPECT_EQ(main->frmCorrente()->findChild<QWidget*>("pic")->isVisible(), unlocked);
        }
    }
    // None of the ten selections may show a message box.
    EXPECT_TRUE(messages->shown().isEmpty()) << messages->texts().join("\n").toStdString();
}

TEST_F(EditorViews, CategoryChangesReachTheTree) {
    ASSERT_TRUE(main->ApriConfigurazione());
    main->AbilitaModifiche(true);
    main->SelezionaNodo("Categorie", false);
    // The queued answer confirms the name prompt that cmdAggiungi raises and supplies the new
    // category's name.
    messages->queueInput({true, "Olio combustibile"});
    main->frmCorrente()->findChild<QPushButton*>("cmdAggiungi")->click();
    EXPECT_TRUE(children("Tag").contains("Olio combustibile"));
    EXPECT_EQ(main->frmCorrente()->objectName(), "frmCategorie");

    // Reselects the row that is already selected, so cmdElimina acts on it; the check below
    // expects it to be the category just added.
    list("lv")->selectKey(list("lv")->selectedKey());
    main->frmCorrente()->findChild<QPushButton*>("cmdElimina")->click();
    EXPECT_FALSE(children("Tag").contains("Olio combustibile"));
    // The name prompt must be the only message, so deleting raised none.
    EXPECT_TRUE(messages->texts() == QStringList({"Digitare il nome della Categoria:"}))
        << messages->texts().join("\n").toStdString();
}

TEST_F(EditorViews, DoubleClickedPageHandsOverToItsTotals) {
    ASSERT_TRUE(main->ApriConfigurazione());
    // Each tuple gives the root to open, the totals view the double click must open, and the tree
    // key that must then be current.
    for (auto [root, view, node] : {std::tuple{"Pagine", "frmTotali", "Pag2"},
                                    std::tuple{"PagineMensili", "frmTotaliMensili", "PagM2"}}) {
        SCOPED_TRACE(root);
        main->SelezionaNodo(root, true);
        KeyedList* lvPagine = list("lvPagine");
        lvPagine->selectKey("K2");
        // The signal is emitted directly instead of simulating a mouse double click; processEvents
        // then runs anything the handler posted before the view is checked.
        emit lvPagine->itemDoubleClicked(lvPagine->currentItem(), 0);
        QCoreApplication::processEvents();
        ASSERT_EQ(main->frmCorrente()->objectName(), view);
        EXPECT_EQ(main->tv()->currentItem()->data(0, Qt::UserRole).toString(), node);
    }

    // After the page editor the tree is rebuilt and the page list opened anew.
    main->AbilitaModifiche(true);
    main->SelezionaNodo("Pagine", false);
    // Replaces the page editor with a scripted one: it adds a page named "Nuova" through the
    // queued answer and then closes. The editor is reset to empty after the click, so later tests
    // get the normal editor.
    frmPagVis::setEditor([this](QWidget* parent) {
        frmEditPagVis editor(parent);
        messages->queueInput({true, "Nuova"});
        editor.findChild<QPushButton*>("cmdAggiungi")->click();
        editor.findChild<QPushButton*>("cmdChiudi")->click();
    });
    // Keeps the old view's address to show that the page list was built again rather than
    // refreshed in place.
    QWidget* before = main->frmCorrente();
    main->frmCorrente()->findChild<QPushButton*>("cmdModifica")->click();
    QCoreApplication::processEvents();
    frmPagVis::setEditor({});
    EXPECT_NE(main->frmCorrente(), before);
    EXPECT_EQ(main->frmCorrente()->objectName(), "frmPagVis");
    // The new page must appear under both page roots of the rebuilt tree.
    EXPECT_TRUE(children("Pagine").contains("Nuova"));
    EXPECT_TRUE(children("PagineMensili").contains("Nuova"));
    EXPECT_EQ(messages->texts(), QStringList({"Nome della nuova Pagina:"}));
}
