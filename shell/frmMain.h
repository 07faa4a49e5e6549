#pragma once
// The main window: tree on the left, splitter bar, one view at a time on the right; menus, toolbar,
// status bar; owner of the open configuration (opening, closing, leaving the program).
#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <vector>

#include "MainWindowLink.h"

class QAction;
class QLabel;
class QLockFile;
class QMenu;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class Ini;
class frmAlbero;
class frmSplitter;
class objTimer;
class PasswordTable;
class Tag;
class frmOPC;

class frmMain : public QMainWindow, public MainWindowLink {
    Q_OBJECT
public:
    // Initialise handler: creates the splitter bar and the tree host and subscribes to them.
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // Load handler: opens the configuration named in the program settings file, or says it is missing.
    void Form_Load();
    // How the program is left: from File > Esci, with a user there; or by a termination signal or the
    // end of the session, with nobody there (nothing on the way asks or waits for an answer).
    enum class StopKind { Interactive, Unattended };
    // Unload handler (leaving the program): stores the settings, closes the configuration and the
    // other windows, then closes the main window. Like ChiudiConfigurazione it asks nothing: the
    // commands that close at the user's request (File > Esci, Nuova, Apri) first ask about the
    // configurator's unsaved connections; a stop nobody watches calls it directly and leaves them.
    void Unload(StopKind kind = StopKind::Interactive);
    bool isUnloaded() const { return unloaded_; }

    // Tree and navigation.
    QTreeWidget* tv() const override;
    void AggiornaIconeTag() override;
    void AggiornaTv() override;
    // Selects the node and opens its view; throws AppError for a key not in the tree.
    void SelezionaNodo(const QString& KeyNodo, bool Click = false) override;
    void tv_Click() override;
    bool ModificheAbilitate() const override;
    Ini& oIniConfigurazione() override;
    QString cartellaConfigurazione() const override;
    void MostraAttesaTagVirtuale(Tag& tag) override;
    void RimuoviNodoTag(const QString& KeyNodo) override;
    void ImpostaNodoCorrente(const QString& KeyNodo) override;
    QIcon IconaStatoTag(const QString& key) const override;
    void Ridimensiona_f();
    QWidget* frmCorrente() const { return frmCorrente_; }

    // Configuration lifecycle.
    bool ApriConfigurazione();
    void ChiudiConfigurazione();
    bool configurazioneAperta() const { return aperta_; }

    // Edit lock.
    void AbilitaModifiche(bool Abilita);

    // Menu and toolbar commands.
    void mnuFileNuova_Click();
    void mnuFileApri_Click();
    void mnuFileEsci_Click();
    void mnuConfAbilita_Click();
    void mnuConfImpostaPassword_Click();
    void mnuConfGenerali_Click();
    void mnuConfElaborazioneDati_Click();
    void mnuConfOPC_Click();
    void mnuHelpGuida_Click();
    void mnuHelpInformazioni_Click();
    void tb_ButtonClick(const QString& key);
    // Toolbar "report" and "file": print or export the totals of the page selected in the tree.
    void StampaReport();
    void EsportaReport();
    void VisualizzaGuida(int KeyCode, int Shift);
    void fSplitter_Splitter();

    // Handlers of oPeriodoTot.
    void m_PeriodoTot_Aggiornamento();
    void m_PeriodoTot_Schedule();
    void m_PeriodoTot_Totalizzo();

    QAction* menuItem(const QString& name) const { return menu_.value(name); }
    QAction* tbButton(const QString& key) const { return buttons_.value(key); }
    frmSplitter* fSplitter() const { return fSplitter_; }
    frmAlbero* fAlbero() const { return fAlbero_; }

    // Replaceable pieces, so that tests need no file dialog or modal login.
    // The chosen file, or empty when cancelled; nuova: the "Nuova Configurazione" save dialog.
    using FileChooser = std::function<QString(bool nuova)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    // Shows frmLogin modally and answers its OK.
    using LoginPrompt = std::function<bool()>;
    void setLoginPrompt(LoginPrompt prompt) { login_ = std::move(prompt); }
    // Creates the view window of that name (frmViewTag, frmTotali, ...), parent given.
    using ViewFactory = std::function<QWidget*(const QString& name, QWidget* parent)>;
    void setViewFactory(ViewFactory factory) { makeView_ = std::move(factory); }
    // The table Password of the open configuration, for the login windows (none while closed).
    void setPasswordTable(std::unique_ptr<PasswordTable> table);

    // The recomputation of one tag's running totals from its stored periods (AggiornaTotalizzazione
    // unless replaced), and the schedule executor run at every minute (EseguiSchedule unless replaced).
    // Replaces the rebuild of one tag's totals; "Ricalcola totali" then rebuilds tag by tag with it
    // instead of reading many tags at once.
    void setRicalcolaTotali(std::function<void(Tag&, const QDateTime&)> f) {
        ricalcolaTotali_ = std::move(f);
        ricalcoloParallelo_ = false;
    }
    void setEseguiSchedule(std::function<void()> f) { eseguiSchedule_ = std::move(f); }
    // Fills the report table of a page (mensili: the monthly one) for a moment, before its view opens
    // (CompilaRisultatiPagina / CompilaRisultatiMensili unless replaced).
    using CompilaRisultati = std::function<void(bool mensili, qint32 ID_Pagina, const QDateTime& Adesso)>;
    void setCompilaRisultati(CompilaRisultati f) { compilaRisultati_ = std::move(f); }
    frmOPC* frmOPCWindow() const { return frmOPC_; }
    bool totalizzoInCorso() const { return TotalizzoInCorso; }

    // Sizes in twips.
    int leftTwips() const;
    int topTwips() const;
    int widthTwips() const;
    int heightTwips() const;
    int clientWidthTwips() const;
    int clientHeightTwips() const;
    void setGeometryTwips(int left, int top, int width, int height);

signals:
    // Raised when the main window has unloaded.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void aggiornaMenuModifiche();
    void buildToolbar();
    void buildStatusBar();
    void layoutClient();
    QWidget* createView(const QString& name);
    void showView(QWidget* view);
    void dropPrevious();
    void apriComando(bool nuova);
    void mostraFileMancante();
    // Takes the lock of the configuration folder; throws AppError when another copy holds it or it
    // cannot be made.
    void prendiBlocco(const QString& folder);
    // Undoes an opening that failed part-way.
    void annullaApertura();
    // The tags whose rows could not be read completely, in one message.
    void segnalaRigheNonValide(const QStringList& righe);
    bool chiediPassword();
    void aggiornaOrologio();
    void scaricaFinestre();
    void leggiLayoutFinestra();
    // The selected page node: its ID, its text and whether it is a monthly one; false for other nodes.
    bool nodoPagina(qint32& ID_Pagina, QString& nome, bool& mensile) const;
    int leggiPeriodoTot();

    QWidget* client_;
    frmAlbero* fAlbero_;
    frmSplitter* fSplitter_;
    QToolBar* tb_;
    QLabel* panels_[4];
    objTimer* orologio_;
    QHash<QString, QAction*> menu_;
    QHash<QString, QAction*> buttons_;

    QWidget* frmCorrente_ = nullptr;
    QWidget* frmPrecedente_ = nullptr;
    QString UltimoNodo;
    QDateTime DataRisultati;
    bool TotalizzoInCorso = false;
    bool aperta_ = false;
    bool unloading_ = false;
    bool unloaded_ = false;

    FileChooser chooseFile_;
    LoginPrompt login_;
    ViewFactory makeView_;
    std::unique_ptr<PasswordTable> passwordTable_;
    // Held while a configuration is open: one program per configuration.
    std::unique_ptr<QLockFile> blocco_;
    frmOPC* frmOPC_ = nullptr;
    std::function<void(Tag&, const QDateTime&)> ricalcolaTotali_;
    bool ricalcoloParallelo_ = true;
    std::function<void()> eseguiSchedule_;
    CompilaRisultati compilaRisultati_;
    // Tag nodes of the tree with their tags, for the icon refresh on every tick.
    struct TagNode {
        Tag* tag;
        QTreeWidgetItem* node;
    };
    std::vector<TagNode> tagNodes_;
    static constexpr int IconRole = Qt::UserRole + 1;
};
