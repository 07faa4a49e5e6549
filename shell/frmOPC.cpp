#include "frmOPC.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "AppError.h"
#include "Ini.h"
#include "KOPCServers.h"
#include "KtvConnessioni.h"
#include "MessageService.h"
#include "OpcClientState.h"
#include "SettingsValue.h"
#include "ShellIcons.h"
#include "ShellState.h"
#include "Twips.h"

namespace {

QTreeWidget* makeTree(QWidget* parent, const char* name, const QStringList& columns = {}) {
    auto* t = new QTreeWidget(parent);
    t->setObjectName(QString::fromLatin1(name));
    if (columns.isEmpty()) {
        t->setHeaderHidden(true);
    } else {
        t->setColumnCount(int(columns.size()));
        t->setHeaderLabels(columns);
        t->setRootIsDecorated(false);
    }
    return t;
}

// The configuration file with its extension replaced by "Qcf".
QString connectionFileOf(const QString& configuration) {
    if (configuration.isEmpty()) return QString();
    const QFileInfo fi(configuration);
    return QDir(fi.path()).filePath(fi.completeBaseName() + QStringLiteral(".Qcf"));
}

}  // namespace

frmOPC::frmOPC(QWidget* parent) : QDialog(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmOPC"));
    tvConnessioni_ = new KtvConnessioni(this);

    auto* lblTitle0 = new QLabel(QStringLiteral("Connessioni:"), this);
    lblTitle0->setObjectName(QStringLiteral("lblTitle0"));
    tvOPCConnessi = makeTree(this, "tvOPCConnessi");
    txtScrittura = new QLineEdit(this);
    txtScrittura->setObjectName(QStringLiteral("txtScrittura"));
    txtScrittura->setToolTip(QStringLiteral("Immettere il valore da scrivere"));
    cmdScrivi = new QPushButton(QStringLiteral("&Scrivi"), this);
    cmdScrivi->setObjectName(QStringLiteral("cmdScrivi"));
    cmdScrivi->setToolTip(QStringLiteral("Esegue la scrittura dell'Item selezionato"));
    cmdScrivi->setEnabled(false);

    ctlTab = new QTabWidget(this);
    ctlTab->setObjectName(QStringLiteral("ctlTab"));
    tvOPCServer = makeTree(ctlTab, "tvOPCServer");
    tvBrowsing = makeTree(ctlTab, "tvBrowsing");
    lvItem = makeTree(ctlTab, "lvItem",
                      {QStringLiteral("Item"), QStringLiteral("Valore"), QString::fromUtf8("Qualità"),
                       QStringLiteral("Time Stamp"), QStringLiteral("Gruppo"), QStringLiteral("Server"),
                       QStringLiteral("Computer")});
    lvErrori = makeTree(ctlTab, "lvErrori",
                        {QStringLiteral("Oggetto"), QStringLiteral("Ora"), QStringLiteral("Errore"),
                         QStringLiteral("Descrizione Errore")});
    ctlTab->addTab(tvOPCServer, QStringLiteral("OPC Server"));
    ctlTab->addTab(tvBrowsing, QStringLiteral("Browsing"));
    ctlTab->addTab(lvItem, QStringLiteral("Item"));
    ctlTab->addTab(lvErrori, QStringLiteral("Errori"));

    auto* left = new QWidget(this);
    auto* leftBox = new QVBoxLayout(left);
    leftBox->setContentsMargins(0, 0, 0, 0);
    leftBox->addWidget(lblTitle0);
    leftBox->addWidget(tvOPCConnessi, 1);
    auto* write = new QHBoxLayout;
    write->addWidget(txtScrittura, 1);
    write->addWidget(cmdScrivi);
    leftBox->addLayout(write);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("imgSplitter"));
    split->addWidget(left);
    split->addWidget(ctlTab);
    split->setStretchFactor(1, 1);
    imgSplitter = split;

    sbStatusBar = new QStatusBar(this);
    sbStatusBar->setObjectName(QStringLiteral("sbStatusBar"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(4, 4, 4, 0);
    box->addWidget(split, 1);
    box->addWidget(sbStatusBar);

    connect(tvConnessioni_, &KtvConnessioni::AbilitazioneScrittura, cmdScrivi, &QPushButton::setEnabled);
    connect(tvConnessioni_, &KtvConnessioni::Root, this, [this] { cmdScrivi->setEnabled(false); });
    connect(cmdScrivi, &QPushButton::clicked, this, [this] { tvConnessioni_->ScritturaItem(txtScrittura->text()); });
    connect(txtScrittura, &QLineEdit::returnPressed, cmdScrivi, qOverload<>(&QWidget::setFocus));
}

frmOPC::~frmOPC() = default;

QString frmOPC::FileCorrente() const { return opcClientState().FileCorrente; }

void frmOPC::aggiornaCaption() {
    const QString file = opcClientState().FileCorrente;
    const bool senzaNome = QFileInfo(file).fileName() == QLatin1String("Senza Nome.qcf");
    setWindowTitle(QStringLiteral("  Configuratore OPC - ") + (senzaNome ? QStringLiteral("Senza Nome") : file));
}

void frmOPC::Form_Load() {
    OpcClientState& opc = opcClientState();
    ShellState& s = shellState();
    opc.ConnessioniModificate = false;
    opc.FileCorrente = QDir(s.programFolder).filePath(QStringLiteral("Senza Nome.qcf"));
    aggiornaCaption();

    Ini ini;
    ini.setFile(s.FileConfigurazione);
    ini.setSezione(QStringLiteral("OPC"));
    const auto length = [](double v) { return v >= 0 && v <= 1'000'000; };
    const auto position = [](double v) { return v >= -1'000'000 && v <= 1'000'000; };
    const double left = readNumber(ini, QStringLiteral("MainLeft"), 1000, position);
    const double top = readNumber(ini, QStringLiteral("MainTop"), 1000, position);
    const double width = readNumber(ini, QStringLiteral("MainWidth"), 6500, length);
    const double height = readNumber(ini, QStringLiteral("MainHeight"), 6500, length);
    barraCentrale_ = int(readNumber(ini, QStringLiteral("BarraCentrale"), 3500, length));
    opc.SalvataggioAutomatico = ini.LeggiChiave(QStringLiteral("SalvaAutomaticamente"), QStringLiteral("1")) ==
                                QLatin1String("1");
    opc.oServerOPC.DefaultGroupDeadband =
        float(readNumber(ini, QStringLiteral("DefaultGroupDeadband"), 0, [](double v) { return v >= 0 && v <= 100; }));
    opc.oServerOPC.DefaultGroupTimeBias = qint32(readWholeNumber(
        ini, QStringLiteral("DefaultGroupTimeBias"), 0, [](qint64 v) { return v >= -1440 && v <= 1440; }));
    opc.oServerOPC.DefaultGroupUpdateRate = qint32(readWholeNumber(
        ini, QStringLiteral("DefaultGroupUpdateRate"), 500, [](qint64 v) { return v >= 0 && v <= 3'600'000; }));
    move(Twips::toPixels(left), Twips::toPixels(top));
    resize(std::max(Twips::toPixels(5000), Twips::toPixels(width)), std::max(Twips::toPixels(5000), Twips::toPixels(height)));

    KtvConnessioni::ImageList images;
    for (const char* key : {"network", "rossa", "verde", "gialla", "opc", "errore_gialla", "errore_verde", "globo",
                            "group", "network1", "server1", "server", "locale", "domain", "nodo", "item", "folder"})
        images.insert(QString::fromLatin1(key), ShellIcons::icon(QString::fromLatin1(key)));
    tvConnessioni_->Init(tvOPCConnessi, lvItem, lvErrori, images);
    static_cast<QSplitter*>(imgSplitter)->setSizes({Twips::toPixels(barraCentrale_), std::max(1, QWidget::width() - Twips::toPixels(barraCentrale_))});

    const QString file = connectionFileOf(s.FileConfigurazione);
    if (file.isEmpty()) return;
    try {
        if (tvConnessioni_->CaricaDaFile(file)) {
            opc.FileCorrente = file;
            aggiornaCaption();
        }
    } catch (const AppError& e) {
        // A damaged connection file must not keep the configuration from opening: the tree keeps
        // what was read up to the fault and the user is told which file it is.
        messageService().msgBox(QStringLiteral("Il file delle connessioni OPC %1 non è valido: caricamento interrotto."
                                               "\r\n\r\nErrore Numero: %2\r\nDescrizione: %3")
                                    .arg(file)
                                    .arg(e.Number())
                                    .arg(e.Description()),
                                MsgBox::Exclamation, QString());
    }
}

void frmOPC::Unload(const std::function<void()>& unloadOtherWindows) {
    tvConnessioni_->FermaTutto();
    if (unloadOtherWindows) unloadOtherWindows();
    if (!isMinimized()) {
        OpcClientState& opc = opcClientState();
        Ini ini;
        ini.setFile(shellState().FileConfigurazione);
        ini.setSezione(QStringLiteral("OPC"));
        const QLocale locale = QLocale::system();
        ini.ScriviChiave(QStringLiteral("MainLeft"), QString::number(Twips::fromPixels(x())));
        ini.ScriviChiave(QStringLiteral("MainTop"), QString::number(Twips::fromPixels(y())));
        ini.ScriviChiave(QStringLiteral("MainWidth"), QString::number(Twips::fromPixels(width())));
        ini.ScriviChiave(QStringLiteral("MainHeight"), QString::number(Twips::fromPixels(height())));
        const QList<int> sizes = static_cast<QSplitter*>(imgSplitter)->sizes();
        if (!sizes.isEmpty() && sizes.first() > 0) barraCentrale_ = Twips::fromPixels(sizes.first());
        ini.ScriviChiave(QStringLiteral("BarraCentrale"), QString::number(barraCentrale_));
        ini.ScriviChiave(QStringLiteral("SalvaAutomaticamente"),
                         opc.SalvataggioAutomatico ? QStringLiteral("1") : QStringLiteral("0"));
        ini.ScriviChiave(QStringLiteral("DefaultGroupDeadband"), locale.toString(opc.oServerOPC.DefaultGroupDeadband));
        ini.ScriviChiave(QStringLiteral("DefaultGroupTimeBias"), QString::number(opc.oServerOPC.DefaultGroupTimeBias));
        ini.ScriviChiave(QStringLiteral("DefaultGroupUpdateRate"),
                         QString::number(opc.oServerOPC.DefaultGroupUpdateRate));
    }
    unloading_ = true;
    hide();
}

void frmOPC::closeEvent(QCloseEvent* event) {
    if (unloading_) {
        event->accept();
        return;
    }
    // The connections keep running: the frame only hides the window.
    event->ignore();
    hide();
}
