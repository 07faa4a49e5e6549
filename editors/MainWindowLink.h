#pragma once
// What the editors need of the main window and of the program's process-wide state. frmMain
// implements it and registers itself; tests register a small fake. Editors never include the
// program library.
#include <QIcon>
#include <QString>

class Ini;
class Tag;
class QTreeWidget;

class MainWindowLink {
public:
    virtual ~MainWindowLink() = default;

    // The main tree.
    virtual void AggiornaTv() = 0;
    virtual void SelezionaNodo(const QString& KeyNodo, bool Click = false) = 0;
    virtual void tv_Click() = 0;
    virtual void AggiornaIconeTag() = 0;
    // Makes the node with that key the tree's current node, without opening its view.
    virtual void ImpostaNodoCorrente(const QString& KeyNodo) { (void)KeyNodo; }
    // Removes the node of a deleted tag (key "K" & ID_Tag) from the tree, before the tag object goes.
    virtual void RimuoviNodoTag(const QString& KeyNodo) { (void)KeyNodo; }
    // The tree's image of a tag state ("blu", "verde", "rosso", "inf", "sup"), so that the tag
    // list shows the same pictures.
    virtual QIcon IconaStatoTag(const QString& key) const {
        (void)key;
        return {};
    }
    // The tree itself: node keys are the items' Qt::UserRole data. Editors read its selected node,
    // and select, rename or remove a node by key.
    virtual QTreeWidget* tv() const { return nullptr; }

    // Configuration editing unlocked.
    virtual bool ModificheAbilitate() const = 0;
    // The configuration file, through which windows keep their layouts.
    virtual Ini& oIniConfigurazione() = 0;
    // Folder of the open configuration, with its trailing separator.
    virtual QString cartellaConfigurazione() const = 0;

    // Shows the wait window frmAttesa1 modally with TagVirtuale = tag; returns when it has unloaded
    // itself, the tag's running totals recomputed.
    virtual void MostraAttesaTagVirtuale(Tag& tag) = 0;
};

// The registered link, or nullptr when none is (a window must then work without it).
MainWindowLink* mainWindowLink();
void setMainWindowLink(MainWindowLink* link);
