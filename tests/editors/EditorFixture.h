/*
 * Gives each editor test a template configuration, a fake main window and scripted message boxes.
 * FakeListMainWindow stands in for the main window: it counts tree rebuilds, records node
 * selections and clicks, and holds the tree and the configuration file that the windows read and
 * write. EditorFixture installs that fake as the main-window link for the length of one test. It
 * also offers helpers that press buttons, read list rows and run queries on Configurazione.
 * addTags inserts tag rows and then reloads oTags, so tests that need tags see them both in the
 * table and in the loaded collection.
 */
#pragma once
// A configuration on the template databases (DE installed), a main window stand-in with a tree and
// a configuration file, scripted message boxes and a virtual clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "../platform/db/TemplateDatabases.h"
#include "AppError.h"
#include "DataStore.h"
#include "ListSupport.h"
#include "EngineState.h"
#include "Ini.h"
#include "MainWindowLink.h"
#include "ScriptedMessageService.h"
#include "TestSupport.h"

// Lets gtest print a QString in quotes in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class FakeListMainWindow : public MainWindowLink {
public:
    void AggiornaTv() override { ++aggiornaTv; }
    // Appends the key, with "+" added when Click is true, so a test can tell selection with a
    // click from selection without one.
    void SelezionaNodo(const QString& KeyNodo, bool Click) override { selezionati << (KeyNodo + (Click ? "+" : "")); }
    void tv_Click() override {
        QTreeWidgetItem* n = tree.currentItem();
        // Records the key of the current node, or an empty string when no node is current.
        clicks << (n ? n->data(0, Qt::UserRole).toString() : QString());
    }
    void AggiornaIconeTag() override {}
    QTreeWidget* tv() const override { return const_cast<QTreeWidget*>(&tree); }
    bool ModificheAbilitate() const override { return abilitate; }
    Ini& oIniConfigurazione() override { return ini; }
    QString cartellaConfigurazione() const override { return {}; }
    void MostraAttesaTagVirtuale(Tag&) override {}

    // The key goes into the UserRole data of column 0, which is where node() and tv_Click look for
    // it; a null parent makes the item top-level.
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& key, const QString& text) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(&tree);
        item->setText(0, text);
        item->setData(0, Qt::UserRole, key);
        return item;
    }
    // Walks every item at every depth and returns the first item whose key matches, or nullptr.
    QTreeWidgetItem* node(const QString& key) const {
        for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree)); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toString() == key) return *it;
        return nullptr;
    }

    QTreeWidget tree;
    Ini ini;
    bool abilitate = true;
    int aggiornaTv = 0;
    QStringList selezionati;
    QStringList clicks;
};

class EditorFixture : public ::testing::Test {
protected:
    // store is built from folder, which works because folder is declared and so constructed before
    // store; reordering the members would break this.
    EditorFixture() : clock(at("2026-03-10 10:20:07")), store(folder) {
        resetEngineState();
        main.ini.setFile(folder.path("Impianto.QVD"));
        setMainWindowLink(&main);
    }
    ~EditorFixture() override {
        // The link is cleared before DE is closed, so no window code reaches the destroyed fake.
        setMainWindowLink(nullptr);
        DE().Close();
        resetEngineState();
    }

    // Runs fn as soon as the next modal window is up (the handler runs inside its event loop).
    static void whenModal(std::function<void()> fn) {
        QTimer::singleShot(0, [fn = std::move(fn)] { fn(); });
    }
    static void click(QWidget* window, const char* name) {
        auto* b = window->findChild<QPushButton*>(QString::fromLatin1(name));
        // On failure the ASSERT leaves only click, not the calling test.
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }
    static QStringList rows(QTreeWidget* lv, int column = 0) {
        QStringList r;
        // Reads only top-level rows, in the order they are shown.
        for (int i = 0; i < lv->topLevelItemCount(); ++i) r << lv->topLevelItem(i)->text(column);
        return r;
    }
    static QString selectedText(QTreeWidget* lv) {
        QTreeWidgetItem* i = lv->currentItem();
        // Empty when there is no current item or when the current item is not selected.
        return i && i->isSelected() ? i->text(0) : QString();
    }
    // Values of one column of a query on Configurazione.mdb, as text.
    QStringList column(const QString& sql) {
        Recordset rs;
        rs.setSource(DE().Configurazione(), SourceKind::Sql, sql, LockType::ReadOnly);
        rs.Open();
        QStringList r;
        for (; !rs.Eof(); rs.MoveNext()) r << rs.Field(0).toString();
        rs.Close();
        return r;
    }
    // The table and column names are pasted into the SQL text, while the name is bound as a
    // parameter. The result is -1 when no row matches, or the first matching row's id otherwise.
    qint32 idOf(const QString& table, const QString& idColumn, const QString& nameColumn, const QString& name) {
        Recordset rs;
        rs.setSource(DE().Configurazione(), SourceKind::Sql,
                     QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(idColumn, table, nameColumn), LockType::ReadOnly);
        rs.setParameters({name});
        rs.Open();
        const qint32 id = rs.Eof() ? -1 : rs.Field(0).toInt();
        rs.Close();
        return id;
    }
    // The first field marks the prompt as confirmed; cancel returns false with empty text.
    InputBoxResult answer(const QString& text) { return {true, text}; }
    InputBoxResult cancel() { return {false, {}}; }

    VirtualClock clock;
    TemplateFolder folder;
    ScopedDataStore store;
    FakeListMainWindow main;
    ScopedScriptedMessages messages;
};

#include "Tags.h"
#include "modADODB.h"

// Tags of the configuration: rows of table Tag and the loaded collection oTags.
inline void addTags(const QStringList& names) {
    Connection& c = DE().Configurazione();
    // Every tag gets category 1 and unit 1 in both unit tables.
    for (const QString& n : names)
        c.Execute(QStringLiteral("INSERT INTO Tag (Nome, ID_Categoria, ID_UdM, ID_UdMTot, FattoreUdM, Virtuale, Min, Max, "
                                 "SMin, SMax, TCamp) VALUES (?, 1, 1, 1, 1, 0, 0, 100, 0, 100, 5)"),
                  {n});
    oTags().Clear();
    Recordset& rs = DE().rsTag();
    // rsTag is closed and reopened so that it reads the rows inserted above.
    ChiudiRs(rs);
    ApriRs(rs);
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) oTags().AddTagRecord(rs);
    ChiudiRs(rs);
}
