// The property dialogs, the OPC options and the item picker.
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>

#include "Ini.h"
#include "TreeColumnFit.h"
#include "OpcTreeFixture.h"
#include "frmGruppo.h"
#include "frmItem.h"
#include "frmOptions.h"
#include "frmServer.h"
#include "frmShowOPC.h"

namespace {

const QString Seno = QStringLiteral("Segnali.Seno");

// NomeTipo and NomeDirittiAccesso map each known code to a name; any other code, negative or lying
// between named ones, becomes "Tipo N. " followed by the code.
TEST(ItemDialog, NamesOfTypesAndAccessRights) {
    const std::pair<qint32, const char*> types[] = {
        {1, "NULL"},      {2, "I2"},        {3, "I4"},          {4, "R4"},   {5, "R8"},     {6, "MONEY"},   {7, "DATE"},
        {8, "BSTR"},      {9, "OBJECT"},    {10, "ERROR"},      {11, "BOOL"}, {12, "VARIANT"}, {13, "DATA ACCESS OBJECT"},
        {14, "DECIMAL"},  {15, "BYTE"},     {16, "I1"},         {17, "UI1"}, {18, "UI2"},   {19, "UI4"},    {22, "INT"},
        {23, "UINT"},     {8194, "I2 ARRAY"}, {8197, "R8 ARRAY"}, {8200, "BSTR ARRAY"}, {8203, "BOOL ARRAY"},
        {8215, "UINT ARRAY"}, {0, "Tipo N. 0"}, {20, "Tipo N. 20"}, {21, "Tipo N. 21"}, {8192, "Tipo N. 8192"},
        {8198, "Tipo N. 8198"}, {8204, "Tipo N. 8204"}, {-1, "Tipo N. -1"}, {24, "Tipo N. 24"}};
    // The streamed code names the failing entry in the test output.
    for (auto [code, name] : types) EXPECT_EQ(frmItem::NomeTipo(code), QString::fromLatin1(name)) << code;
    const std::pair<qint32, const char*> rights[] = {{1, "READ"}, {2, "WRITE"}, {3, "READ and WRITE"}, {0, "Tipo N. 0"}, {4, "Tipo N. 4"}};
    for (auto [v, name] : rights) EXPECT_EQ(frmItem::NomeDirittiAccesso(v), QString::fromLatin1(name)) << v;
}

// Replaces the client state's modal-dialog hook: each dialog the tree would show is recorded by
// object name in shown and passed to inspect, where a test reads and drives its widgets.
class Dialogs : public OpcTree {
protected:
    Dialogs() {
        opcClientState().mostraModale = [this](QDialog& d) {
            shown << d.objectName();
            if (inspect) inspect(d);
        };
    }
    template <class T>
    static T* child(QDialog& d, const char* name) {
        T* w = d.findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    QStringList shown;
    // Empty unless a test sets it; called after the dialog's name is recorded.
    std::function<void(QDialog&)> inspect;
};

// Disconnected, the server dialog shows the ProgID, "PC Locale" for an empty computer,
// "Disconnesso" and empty live fields; once started it shows version, start time, vendor and
// status, and "Non Disponibile" for a bandwidth of -1.
TEST_F(Dialogs, ServerPropertiesShowLiveDataOnlyWhileConnected) {
    Branch b = branch({Seno});
    QStringList labels;
    const auto read = [&](QDialog& d) {
        labels.clear();
        for (const char* n : {"lblServer", "lblComputer", "lblStartTime", "lblVersione", "lblVendorInfo", "lblStatoServer",
                              "lblBandWidth"})
            labels << child<QLabel>(d, n)->text();
    };
    inspect = read;
    tv.setCurrentItem(b.server);
    tree->Proprieta();
    EXPECT_EQ(labels, (QStringList{SimulationServer::ProgID, "PC Locale", "", "", "", "Disconnesso", ""}));
    tree->Avvia(b.server);
    // Set after the start so the dialog reads the -1 bandwidth.
    sim().setBandwidth(-1);
    tree->Proprieta();
    EXPECT_EQ(labels[3], "1.0 build 1");
    EXPECT_EQ(labels[5], "In Funzione");
    EXPECT_EQ(labels[6], "Non Disponibile");
    EXPECT_FALSE(labels[2].isEmpty());
    EXPECT_FALSE(labels[4].isEmpty());
    // Root or no node: nothing.
    tv.setCurrentItem(root());
    tree->Proprieta();
    // Two entries only: with the root selected, Proprieta shows no dialog.
    EXPECT_EQ(shown, (QStringList{"frmServer", "frmServer"}));
}

// With the group connected but not running, the rate field is enabled and Applica sends only the
// rate; the name and time bias typed in are not applied.
TEST_F(Dialogs, GroupAppliesOnlyTheUpdateRateAndOnlyWhileConnected) {
    Branch b = branch({Seno});
    tree->Connetti(b.group);  // connected, not running
    // Reset so the later check sees only what this dialog changed.
    opcClientState().ConnessioniModificate = false;
    inspect = [&](QDialog& d) {
        EXPECT_EQ(child<QLineEdit>(d, "txtNomeGruppo")->text(), "Gruppo1");
        EXPECT_EQ(child<QLineEdit>(d, "txtUpdateRate")->text(), "1000");
        EXPECT_TRUE(child<QLineEdit>(d, "txtUpdateRate")->isEnabled());
        child<QLineEdit>(d, "txtNomeGruppo")->setText(QStringLiteral("Altro"));
        child<QLineEdit>(d, "txtTimeBias")->setText(QStringLiteral("30"));
        child<QLineEdit>(d, "txtUpdateRate")->setText(QStringLiteral("20"));
        child<QPushButton>(d, "cmdApplica")->click();
        // The server grants its fastest rate; that is what is shown and stored.
        EXPECT_EQ(child<QLineEdit>(d, "txtUpdateRate")->text(), QString::number(OPCGroup::FastestRate));
        // A rate that is no number gives one message and keeps the granted rate.
        child<QLineEdit>(d, "txtUpdateRate")->setText(QStringLiteral("veloce"));
        child<QPushButton>(d, "cmdApplica")->click();
    };
    tv.setCurrentItem(b.group);
    tree->Proprieta();
    EXPECT_EQ(kGroup(b.group)->UpdateRate, OPCGroup::FastestRate);
    EXPECT_EQ(kGroup(b.group)->G()->TimeBias(), 0);
    EXPECT_EQ(b.group->text(0), "Gruppo1");
    EXPECT_TRUE(opcClientState().ConnessioniModificate);
    EXPECT_EQ(messages->texts().size(), 1) << "the rate that is no number";

    // A stopped group shows its stored values, read-only, and applies nothing.
    tree->Ferma(b.group);
    opcClientState().ConnessioniModificate = false;
    inspect = [&](QDialog& d) {
        EXPECT_FALSE(child<QLineEdit>(d, "txtUpdateRate")->isEnabled());
        EXPECT_EQ(child<QLineEdit>(d, "txtUpdateRate")->text(), QString::number(OPCGroup::FastestRate));
        // Called directly so the check does not depend on the button's state.
        static_cast<frmGruppo&>(d).cmdApplica_Click();
    };
    tree->Proprieta();
    EXPECT_FALSE(opcClientState().ConnessioniModificate);
}

// Type and rights labels stay empty until the group is started; then R8 and the rights names come
// from the item's server data.
TEST_F(Dialogs, ItemShowsTypeAndRightsWhileConnected) {
    Branch b = branch({Seno, QStringLiteral("Speciali.SetPoint")});
    QStringList seen;
    inspect = [&](QDialog& d) {
        seen << child<QLineEdit>(d, "txtNomeItem")->text() + u'|' + child<QLabel>(d, "lblTipoNativo")->text() + u'|' +
                    child<QLabel>(d, "lblAccessRight")->text();
    };
    tv.setCurrentItem(b.items[0]);
    tree->Proprieta();
    tree->Avvia(b.group);
    tv.setCurrentItem(b.items[0]);
    tree->Proprieta();
    tv.setCurrentItem(b.items[1]);
    tree->Proprieta();
    EXPECT_EQ(seen, (QStringList{Seno + "||", Seno + "|R8|READ", "Speciali.SetPoint|R8|READ and WRITE"}));
}

TEST_F(Dialogs, OptionsKeepValuesAndRefuseWhatIsNoNumber) {
    // Italian locale makes the dialog show and parse decimals with a comma, so "2,5" is shown and
    // "0.5" is refused; the default is put back at the end.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    OpcClientState& opc = opcClientState();
    opc.SalvataggioAutomatico = true;
    opc.oServerOPC.DefaultGroupDeadband = 2.5f;
    opc.oServerOPC.DefaultGroupTimeBias = -60;
    opc.oServerOPC.DefaultGroupUpdateRate = 750;
    {
        frmOptions d;
        d.Form_Load();
        EXPECT_EQ(d.txtDefaultGroupDeadband->text(), "2,5");
        EXPECT_TRUE(d.chkSalvataggioAutomatico->isChecked());
        EXPECT_TRUE(d.cmdOK_Click());
    }
    EXPECT_TRUE(opc.SalvataggioAutomatico);
    EXPECT_EQ(opc.oServerOPC.DefaultGroupDeadband, 2.5f);
    EXPECT_EQ(opc.oServerOPC.DefaultGroupTimeBias, -60);
    EXPECT_EQ(opc.oServerOPC.DefaultGroupUpdateRate, 750);

    // Each row gives rate, time bias, deadband and whether OK is accepted: a non-number, nan, inf,
    // a bias of 2000, a rate of -5, a deadband of 101 or a point decimal is refused.
    const struct {
        const char *rate, *bias, *band;
        bool ok;
    } cases[] = {{"1000", "0", "0,75", true}, {"veloce", "0", "0", false}, {"1000", "0", "nan", false},
                 {"1000", "0", "inf", false},   {"1000", "2000", "0", false}, {"-5", "0", "0", false},
                 {"1000", "0", "101", false},  {"1000", "0", "0.5", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.band);
        messages->clear();
        frmOptions d;
        d.Form_Load();
        // Unchecked so that an accepted OK shows up as the flag turning false.
        d.chkSalvataggioAutomatico->setChecked(false);
        d.txtDefaultGroupUpdateRate->setText(QString::fromLatin1(c.rate));
        d.txtDefaultGroupTimeBias->setText(QString::fromLatin1(c.bias));
        d.txtDefaultGroupDeadband->setText(QString::fromLatin1(c.band));
        EXPECT_EQ(d.cmdOK_Click(), c.ok);
        EXPECT_EQ(messages->texts().size(), c.ok ? 0 : 1);
        if (c.ok) {
            EXPECT_FALSE(opc.SalvataggioAutomatico);
            EXPECT_EQ(opc.oServerOPC.DefaultGroupDeadband, 0.75f);
            // Set back to true so a refused case can show that nothing was stored.
            opc.SalvataggioAutomatico = true;
        } else {
            EXPECT_TRUE(opc.SalvataggioAutomatico) << "nothing stored";
        }
    }
    QLocale::setDefault(QLocale::c());
}

// The picker copies the configurator tree under "Server Connessi" with groups expanded; a group is
// refused with a warning, an item writes server, group and item ID joined by backslashes into tb
// and hides the picker.
TEST_F(Dialogs, ItemPickerWritesTheItemPathAndRefusesOtherNodes) {
    Branch b = branch({QStringLiteral("[PLC1]N7:0")});
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("Impianto.QVD"));
    QLineEdit target;
    target.setText(QStringLiteral("prima"));
    {
        frmShowOPC picker;
        // tb is the line edit that receives the chosen path.
        picker.tb = &target;
        picker.FileConfigurazione = config;
        picker.Form_Load();
        ASSERT_EQ(picker.tv->topLevelItemCount(), 1);
        QTreeWidgetItem* copy = picker.tv->topLevelItem(0);
        EXPECT_EQ(copy->text(0), "Server Connessi");
        EXPECT_TRUE(copy->child(0)->child(0)->isExpanded());
        // A group is refused with the message, and the picker stays.
        picker.show();
        picker.tv->setCurrentItem(copy->child(0)->child(0));
        picker.findChild<QPushButton*>(QStringLiteral("cmdSeleziona"))->click();
        EXPECT_EQ(messages->texts(), QStringList{"Selzionare un OPC Item!"});
        EXPECT_EQ(messages->shown()[0].title, "Attenzione!");
        EXPECT_TRUE(picker.isVisible());
        EXPECT_EQ(target.text(), "prima");
        picker.tv->setCurrentItem(copy->child(0)->child(0)->child(0));
        picker.Seleziona();
        EXPECT_FALSE(picker.isVisible());
        EXPECT_EQ(target.text(), SimulationServer::ProgID + QStringLiteral("\\Gruppo1\\[PLC1]N7:0"));
    }
    // The picker's size is stored in the configuration file's frmShowOPC section by the time it is
    // destroyed.
    Ini ini;
    ini.setFile(config);
    ini.setSezione(QStringLiteral("frmShowOPC"));
    EXPECT_EQ(ini.LeggiChiave(QStringLiteral("Height")), "6000") << "the position is kept";

    // Cancelling changes nothing; an empty configurator tree gives an empty picker.
    target.setText(QStringLiteral("prima"));
    // Empties the configurator tree, so the new picker copies nothing.
    tree->EliminaTutto();
    frmShowOPC picker;
    picker.tb = &target;
    picker.Form_Load();
    EXPECT_EQ(picker.tv->topLevelItemCount(), 0);
    picker.show();
    picker.findChild<QPushButton*>(QStringLiteral("cmdAnnulla"))->click();
    EXPECT_EQ(target.text(), "prima");
    // No node is current, so no message is added; the one counted is still the group refusal.
    picker.Seleziona();  // no node: nothing
    EXPECT_EQ(messages->texts().size(), 1);
}

// A long item ID widens the column of a shown tree (it scrolls sideways instead of being cut);
// once it goes, the column is the viewport's width again.
TEST(TreeColumn, FollowsTheLongestShownRow) {
    QTreeWidget tv;
    tv.setHeaderHidden(true);
    // The fit is installed before showing, so it follows every later change of rows.
    TreeColumnFit::install(&tv);
    tv.resize(160, 120);
    tv.show();
    auto* group = new QTreeWidgetItem(&tv, QStringList{QStringLiteral("Gruppo1")});
    const QString id = QStringLiteral("Impianto.Linea3.Compressori.C12.PressioneMandata");
    auto* item = new QTreeWidgetItem(group, QStringList{id});
    // Lets the fit handle pending layout events before the column is measured.
    QApplication::processEvents();
    const int viewport = tv.viewport()->width();
    EXPECT_EQ(tv.header()->sectionSize(0), viewport);  // the long row is not shown yet
    tv.expandItem(group);
    QApplication::processEvents();
    // The item sits one level below the group, so the column must hold at least two indents plus
    // its text width.
    EXPECT_GE(tv.header()->sectionSize(0), tv.indentation() * 2 + tv.fontMetrics().horizontalAdvance(id));
    delete item;
    QApplication::processEvents();
    EXPECT_EQ(tv.header()->sectionSize(0), tv.viewport()->width());
}

}  // namespace
