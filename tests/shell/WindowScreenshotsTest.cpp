// Pictures of the main window's views, the editors and a message box on the demonstration plant, at
// the demo's window size and at the smallest one, for a person to look at: run with VANTREL_SHOTS
// set to a folder (skipped otherwise).
#include <QApplication>
#include <QDir>
#include <QTimer>

#include "DataStore.h"
#include "QtMessageService.h"
#include "ShellFixture.h"
#include "Tag.h"
#include "Tags.h"
#include "frmCategorie2.h"
#include "frmEditPagVis.h"
#include "frmEditSchedule.h"
#include "frmEditTag.h"
#include "frmMain.h"
#include "frmOPC.h"
#include "frmUdM2.h"
#include "modADODB.h"

namespace {

class WindowShots : public ShellFixture {
protected:
    void SetUp() override {
        folder = qEnvironmentVariable("VANTREL_SHOTS");
        if (folder.isEmpty()) GTEST_SKIP() << "VANTREL_SHOTS not set";
        QDir().mkpath(folder);
        const QDir demo(QDir(QStringLiteral(VANTREL_BIN_DIR)).filePath("demo"));
        for (const QString& f : demo.entryList(QDir::Files))
            QFile::copy(demo.filePath(f), QDir(configDir).filePath(f));
        main = std::make_unique<frmMain>();
        main->setLoginPrompt([] { return true; });
        shellState().FileConfigurazione = QDir(configDir).filePath("Demo.QVD");
        ASSERT_TRUE(main->ApriConfigurazione());
        main->AbilitaModifiche(true);
        main->show();
    }
    void TearDown() override {
        if (main) main->ChiudiConfigurazione();
    }
    void save(QWidget* w, const QString& name) {
        QApplication::processEvents();
        w->grab().save(QDir(folder).filePath(name + ".png"));
    }

    QString folder;
    std::unique_ptr<frmMain> main;
};

TEST_F(WindowShots, ViewsEditorsAndBoxes) {
    const std::pair<const char*, QSize> sizes[] = {{"default", QSize(1000, 700)}, {"min", QSize(1, 1)}};
    const char* nodes[] = {"Tag", "K1", "K5", "K7", "Pagine", "Pag1", "PagM1", "UdM", "Categorie",
                           "Schedule"};
    for (const auto& [label, size] : sizes) {
        main->resize(size);
        for (const char* key : nodes) {
            main->SelezionaNodo(QString::fromLatin1(key), false);
            save(main.get(),
                 QStringLiteral("%1_%2").arg(QString::fromLatin1(label), QString::fromLatin1(key)));
        }
    }

    // The editors, shown where the user would see them.
    for (const char* key : {"K1", "K5", "K7"}) {
        frmEditTag ed(main.get());
        Tag* tag = oTags().find(QString::fromLatin1(key));
        ASSERT_TRUE(ed.Carica(tag, false));
        ed.show();
        save(&ed, QStringLiteral("editor_%1").arg(QString::fromLatin1(key)));
        ed.cmdChiudi_Click();
    }
    {
        frmEditSchedule ed(main.get());
        QTimer::singleShot(0, &ed, [&] {
            save(&ed, QStringLiteral("editor_schedule"));
            ed.cmdChiudi_Click();
        });
        ed.EditSchedule(-1);
    }

    // The choosers and the page editor, modal, grabbed once they are up.
    auto grabModal = [&](const QString& name) {
        QTimer::singleShot(0, [&, name] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                save(w, name);
                w->close();
            }
        });
    };
    {
        frmCategorie2 chooser(main.get());
        grabModal(QStringLiteral("chooser_categorie"));
        chooser.SelezionaCategoria(QStringLiteral("2"));
    }
    {
        frmUdM2 chooser(main.get());
        grabModal(QStringLiteral("chooser_udm"));
        chooser.SelezionaUdM(QStringLiteral("1"), DE().rsUdM());
    }
    {
        frmEditPagVis editor(main.get());
        grabModal(QStringLiteral("editor_pagine"));
        editor.exec();
    }

    // The configurator on a configuration that holds no size for it.
    frmOPC* opc = main->frmOPCWindow();
    ASSERT_TRUE(opc);
    opc->show();
    save(opc, QStringLiteral("opc_first_open"));
    opc->hide();

    // Short message boxes, as the real message service shows them.
    QtMessageService real;
    const std::pair<const char*, const char*> boxes[] = {
        {"Valore duplicato!", "Attenzione"},
        {"Record non trovato!", "Errore!"},
        {"Eliminare anche la tabella\r\ndati associata alla Tag ?", "Eliminazione Tag"},
    };
    int n = 0;
    for (const auto& [text, title] : boxes) {
        QTimer::singleShot(0, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                save(box, QStringLiteral("box_%1").arg(n++));
                static_cast<QDialog*>(box)->accept();
            }
        });
        real.msgBox(QString::fromUtf8(text), MsgBox::Information, QString::fromUtf8(title));
    }
}

}  // namespace
