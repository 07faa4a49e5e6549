#pragma once
// The OPC configurator window. One instance while a configuration is open: loading it starts the
// connections of the configuration's connection file; closing it from its frame only hides it, so
// the connections keep running; unloading it (the configuration closing) stops them all.
//
// It owns the connection tree engine (tvConnessioni), the computer browser (NetBrowse) and the
// address-space browser (OPCBrowse), routes their events, and offers the commands of its menus,
// pop-up menus and toolbar. Its controls are laid out by hand, in twips, by Layout().
#include <QDialog>
#include <QRect>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class QWidget;
class EventiMenu;
class KNetBrowse;
class KOPCBrowse;
class KOPCServer;
class KtvConnessioni;
class objTimer;

class frmOPC : public QDialog {
    Q_OBJECT
public:
    explicit frmOPC(QWidget* parent = nullptr);
    ~frmOPC() override;

    KtvConnessioni* tvConnessioni() const { return tvConnessioni_; }
    KOPCBrowse* OPCBrowse() const { return OPCBrowse_; }
    KNetBrowse* NetBrowse() const { return NetBrowse_; }

    // Load: menus and the menu manager, section "OPC", the parts, the configuration's connection file.
    void Form_Load();
    // Unload: stops every connection, unloads the other windows (through the given function),
    // stores section "OPC" unless minimised, releases the menu manager.
    void Unload(const std::function<void()>& unloadOtherWindows);

    QString FileCorrente() const;
    // program folder & "/Senza Nome.qcf"
    QString FileSenzaNome() const;

    // --- Layout (twips) ---
    struct Geometria {
        int width = 0, height = 0;  // the window, raised to the minimum
        int x = 0;                  // the splitter's left edge, clamped
        QRect tree, write, splitter, tab, title0, title1, treePane, listPane;
    };
    static constexpr int MinSize = 5000;
    // Size of the first opening, while the configuration file holds none (twips): the tree, the
    // tab strip with all its tabs and the headings whole.
    static constexpr int FirstWidth = 13500;
    static constexpr int FirstHeight = 9000;
    static constexpr int SplitterMargin = 2500;
    static constexpr int SplitterWidth = 90;
    // The positions of the controls for a window of width × innerHeight with the splitter at x;
    // toolbarHeight is 0 when the toolbar is hidden, statusHeight likewise.
    static Geometria CalcolaLayout(int width, int innerHeight, int x, int toolbarHeight, int titleHeight,
                                   int statusHeight);
    // Lays the window out with the splitter at x (twips).
    void Layout(int x);
    int BarraCentrale() const { return barraCentrale_; }

    // --- Commands (menus, pop-up menus, toolbar) ---
    void mnuFileNuovo_Click();
    void mnuFileApri_Click();
    void mnuFileSalva_Click();
    void mnuFileSalvaConNome_Click();
    void mnuFileEsci_Click();
    void mnuFileRecente_Click(int index);  // 1..4
    void mnuModificaAggiungiGruppo_Click();
    void mnuModificaAggiungiItem_Click();
    void mnuModificaElimina_Click();
    void mnuModificaProprieta_Click();
    void mnuSessioneStart_Click();
    void mnuSessioneConnetti_Click();
    void mnuSessioneStop_Click();
    void mnuStrumentiOpzioni_Click();
    void mnuHelpGuida_Click();
    void mnuHelpInformazioni_Click();
    void mnuErroriCancella_Click();
    void mnuBrowsingAggiungiTutto_Click();
    void mnuBrowsingAggiungiRamo_Click();
    // A toolbar button by key; failures are ignored.
    void tbToolBar_ButtonClick(const QString& key);
    // The question before unsaved changes are lost.
    void ChiediSalvataggio();
    // The same question when the configuration closes at the user's command (the main window's
    // File > Esci, Nuova, Apri), before it closes. False, after the error box, when the save the
    // user chose failed: the caller keeps the configuration open. A stop that nobody watches (a
    // termination signal) does not call it: Unload asks nothing and saves nothing.
    bool ChiediSalvataggioInChiusura();

    // --- Events of the parts ---
    void tvConnessioni_ServerCorrente(KOPCServer* KServer);
    void tvConnessioni_Root();
    void NetBrowse_ConnettiOPCServer(const QString& ProgID, const QString& Node);
    void OPCBrowse_ConnettiOPCItem(const QString& ItemID);
    void Eventi_MenuHelp(const QString& MenuText, const QString& MenuHelp, bool Enabled);

    // The common open/save dialog: (save?, title, filter) -> chosen name, empty when cancelled.
    using FileDialog = std::function<QString(bool save, const QString& title, const QString& filter)>;
    void setFileDialog(FileDialog f) { fileDialog_ = std::move(f); }

    // The per-user settings store of the recent files (application "Configuratore OPC").
    static QString RecentFilesGroup() { return QStringLiteral("File Recenti"); }
    QStringList recentEntries() const;  // captions of the visible recent-file entries

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    void tagMenuCaptions();
    void aggiornaCaption();
    void aggiungiRecenti(const QString& path);
    void caricaRecenti();
    void primoServerAlBrowser();
    // The group the browser's items go to; false, after the message, when there is none.
    bool gruppoCorrente(QString& group);
    // Runs a menu command; a failure is shown as the standard error box with the command's name.
    void guarded(const char* procedure, const std::function<void()>& command);
    QAction* addAction(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut = {});
    void updateClock();

    KtvConnessioni* tvConnessioni_;
    KOPCBrowse* OPCBrowse_;
    KNetBrowse* NetBrowse_;
    EventiMenu* Eventi_ = nullptr;

    QMenuBar* menuBar_;
    QToolBar* tbToolBar;
    QWidget* picTitles;
    QLabel* lblTitle0;
    QLabel* lblTitle1;
    QTreeWidget* tvOPCConnessi;
    QWidget* imgScrittura;
    QLineEdit* txtScrittura;
    QPushButton* cmdScrivi;
    QWidget* imgSplitter;
    QWidget* picSplitter;
    QTabWidget* ctlTab;
    QTreeWidget* tvOPCServer;
    QTreeWidget* tvBrowsing;
    QTreeWidget* lvItem;
    QTreeWidget* lvErrori;
    QStatusBar* sbStatusBar;
    QLabel* sbPanel[3];
    objTimer* clock_;  // the date and time panels, while the window is shown
    QMenu* mnuBrowsing;
    QMenu* mnuConnessioni;
    QMenu* mnuErrori;
    QAction* mnuFileRecente_[4];

    FileDialog fileDialog_;
    int barraCentrale_ = 3500;  // twips: the splitter as loaded or as the user left it
    bool dragging_ = false;
    int tabCorrente_ = 0;
    bool unloading_ = false;
};
