// The tag list and the tag editor on a configuration of 2,000 tags: opening the list of every tag
// from the main tree, one refresh of its state icons, and saving the rename of a tag whose
// measurement table holds a year of rows (1,000,000 rows).
//   build/bin/bench_editors [tags] [rounds] [rows]
// Prints one line per figure. The clock is virtual, so no tick runs while a figure is taken.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Connection.h"
#include "DataStore.h"
#include "EngineState.h"
#include "OpcClientState.h"
#include "ScriptedMessageService.h"
#include "ShellState.h"
#include "Tag.h"
#include "Tags.h"
#include "TimerService.h"
#include "VirtualTimerService.h"
#include "frmEditTag.h"
#include "frmMain.h"
#include "frmViewTag.h"

namespace {

const char* Items[] = {"Impianto.Portate.Vapore",   "Impianto.Portate.Acqua",       "Impianto.Portate.Gas",
                       "Impianto.Pressioni.Linea1", "Impianto.Temperature.Mandata", "Impianto.Energia.PotenzaAttiva",
                       "Speciali.FuoriScala",       "Segnali.Seno"};

QString makePlant(const QString& folder, int tags) {
    QFile::copy(QDir(QStringLiteral(VANTREL_BIN_DIR)).filePath("Configurazione.mdb"), folder + "/Configurazione.mdb");
    Connection c;
    c.setFile(folder + "/Configurazione.mdb");
    c.Open();
    c.Execute("BEGIN");
    for (int i = 2; i <= 21; ++i)
        c.Execute("INSERT INTO Categorie (ID_Categoria, Categoria) VALUES (?, ?)", {i, QString("Reparto %1").arg(i, 2, 10, QChar('0'))});
    for (int i = 1; i <= tags; ++i)
        c.Execute("INSERT INTO Tag (ID_Tag, Nome, Descrizione, ID_Categoria, ID_UdM, ID_UdMTot, FattoreUdM, Virtuale, SQR, "
                  "StrItemOPC, Min, Max, SMin, SMax, TCamp) VALUES (?, ?, ?, ?, 1, 1, 1, 0, 0, ?, 0, 100, 0, 100, 5)",
                  {i, QString("Misura%1").arg(i, 4, 10, QChar('0')), QString("Misura numero %1").arg(i), 2 + i % 20,
                   QString("Vantrel.Simulatore.1\\Gruppo1\\%1").arg(Items[i % 8])});
    c.Execute("COMMIT");
    c.Close();
    QFile qcf(folder + "/Plant.Qcf");
    qcf.open(QIODevice::WriteOnly);
    QByteArray text = "[Generale]\r\nNumero Server=1\r\n[Server 1]\r\nProgID=Vantrel.Simulatore.1\r\nComputer=\r\nStato=1\r\n"
                      "Numero Gruppi=1\r\n[Server 1 Gruppo 1]\r\nName=Gruppo1\r\nStato=1\r\nDeadBand=0\r\nTimeBias=0\r\n"
                      "UpdateRate=500\r\nNumero Item=8\r\nDefaultAccessPath=\r\nDefaultIsActive=1\r\nDefaultRequestedDataType=0\r\n";
    for (int k = 0; k < 8; ++k)
        text += QString("[Server 1 Gruppo 1 Item %1]\r\nItemID=%2\r\nStato=1\r\n").arg(k + 1).arg(Items[k]).toUtf8();
    qcf.write(text);
    return folder + "/Plant.QVD";
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int tags = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int rows = argc > 3 ? std::atoi(argv[3]) : 1000000;

    installTimerService(std::make_unique<VirtualTimerService>(QDateTime::currentDateTime()));
    ScopedScriptedMessages messages;
    QTemporaryDir dir;
    const QString file = makePlant(dir.path(), tags);
    resetShellState(QStringLiteral(VANTREL_BIN_DIR));
    resetEngineState();
    resetOpcClientState();

    frmMain main;
    main.setLoginPrompt([] { return true; });
    shellState().FileConfigurazione = file;
    if (!main.ApriConfigurazione()) {
        std::fprintf(stderr, "opening failed: %s\n", qPrintable(messages->texts().join(" | ")));
        return 1;
    }
    main.show();
    QApplication::processEvents();

    std::vector<double> opens, icons, renames;
    for (int r = 0; r < rounds; ++r) {
        main.SelezionaNodo(QStringLiteral("Pagine"), false);  // another view first
        QElapsedTimer t;
        t.start();
        main.SelezionaNodo(QStringLiteral("Tag"), false);
        opens.push_back(t.nsecsElapsed() / 1e6);
        QWidget* view = main.frmCorrente();
        if (!view || view->objectName() != QLatin1String("frmViewTag")) {
            std::fprintf(stderr, "no tag list\n");
            return 1;
        }
        for (int k = 0; k < 20; ++k) {
            t.restart();
            QMetaObject::invokeMethod(view, "AggiornaIcone");
            icons.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    const int listed = static_cast<frmViewTag*>(main.frmCorrente())->lv()->topLevelItemCount();

    // A year of rows in the first tag's table.
    Tag* tag = oTags().Item(1).get();
    tag->setEnable(false);
    dbDati().Execute(QStringLiteral("INSERT INTO \"%1\" (Data, Valore, Min, Max, FL, FRInf, FRSup) "
                                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                    "SELECT datetime('2026-01-01', '+' || (i * 30) || ' seconds'), i % 97, 0, i % 97, 0, 0, 0 FROM n")
                         .arg(tag->Nome()),
                     {rows});
    QString nome = tag->Nome();
    for (int r = 0; r < rounds; ++r) {
        frmEditTag editor;
        if (!editor.Carica(tag, false)) return 1;
        const QString nuovo = r % 2 ? QStringLiteral("Misura0001") : QStringLiteral("Rinominata");
        editor.findChild<QLineEdit*>(QStringLiteral("txtNome"))->setText(nuovo);
        QElapsedTimer t;
        t.start();
        editor.cmdApplica_Click();
        renames.push_back(t.nsecsElapsed() / 1e6);
        if (editor.annullato() || tag->Nome() != nuovo) {
            std::fprintf(stderr, "rename failed: %s\n", qPrintable(messages->texts().join(" | ")));
            return 1;
        }
    }
    auto count = dbDati().OpenQuery(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(tag->Nome()));

    std::printf("tags: %d, rounds: %d, listed: %d\n", tags, rounds, listed);
    std::printf("frmViewTag open from the tree (all tags), median: %.1f ms\n", median(opens));
    std::printf("frmViewTag AggiornaIcone, median of %zu: %.2f ms\n", icons.size(), median(icons));
    std::printf("frmEditTag save with rename, %d rows moved (%lld in the table), median: %.1f ms\n", rows,
                count->Field(0).toLongLong(), median(renames));
    if (!messages->shown().isEmpty()) std::printf("messages: %s\n", qPrintable(messages->texts().join(" | ")));
    main.ChiudiConfigurazione();
    return 0;
}
