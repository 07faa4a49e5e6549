// Opening and closing a configuration of 2,000 tags, and the tag icon refresh of the main tree.
//   build/bin/bench_shell [tags] [rounds]
// Prints one line per figure. The clock is virtual, so no tick runs while a figure is taken.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Connection.h"
#include "DataStore.h"
#include "EngineState.h"
#include "OpcClientState.h"
#include "ScriptedMessageService.h"
#include "ShellState.h"
#include "TimerService.h"
#include "VirtualTimerService.h"
#include "frmMain.h"

namespace {

const char* Items[] = {"Impianto.Portate.Vapore",      "Impianto.Portate.Acqua",        "Impianto.Portate.Gas",
                       "Impianto.Pressioni.Linea1",    "Impianto.Temperature.Mandata",  "Impianto.Energia.PotenzaAttiva",
                       "Speciali.FuoriScala",          "Segnali.Seno"};

// A configuration folder holding Plant.QVD, its connection file and a Configurazione.mdb with
// `tags` tags in 20 categories, each reading one of the simulation server's items.
QString makePlant(const QString& folder, int tags) {
    QFile::copy(QDir(QStringLiteral(VANTREL_BIN_DIR)).filePath("Configurazione.mdb"), folder + "/Configurazione.mdb");
    Connection c;
    c.setFile(folder + "/Configurazione.mdb");
    c.Open();
    c.Execute("BEGIN");
    for (int i = 2; i <= 21; ++i) c.Execute("INSERT INTO Categorie (ID_Categoria, Categoria) VALUES (?, ?)", {i, QString("Reparto %1").arg(i, 2, 10, QChar('0'))});
    for (int i = 1; i <= tags; ++i)
        c.Execute("INSERT INTO Tag (ID_Tag, Nome, ID_Categoria, ID_UdM, ID_UdMTot, FattoreUdM, Virtuale, SQR, StrItemOPC, "
                  "Min, Max, SMin, SMax, TCamp) VALUES (?, ?, ?, 1, 1, 1, 0, 0, ?, 0, 100, 0, 100, 5)",
                  {i, QString("Misura%1").arg(i, 4, 10, QChar('0')), 2 + i % 20,
                   QString("Vantrel.Simulatore.1\\Gruppo1\\%1").arg(Items[i % 8])});
    c.Execute("COMMIT");
    c.Close();
    QFile qcf(folder + "/Plant.Qcf");
    qcf.open(QIODevice::WriteOnly);
    QByteArray text = "[Generale]\r\nNumero Server=1\r\n[Server 1]\r\nProgID=Vantrel.Simulatore.1\r\nComputer=\r\nStato=1\r\n"
                      "Numero Gruppi=1\r\n[Server 1 Gruppo 1]\r\nName=Gruppo1\r\nStato=1\r\nDeadBand=0\r\nTimeBias=0\r\n"
                      "UpdateRate=500\r\nNumero Item=8\r\nDefaultAccessPath=\r\nDefaultIsActive=1\r\nDefaultRequestedDataType=0\r\n";
    for (int k = 0; k < 8; ++k) text += QString("[Server 1 Gruppo 1 Item %1]\r\nItemID=%2\r\nStato=1\r\n").arg(k + 1).arg(Items[k]).toUtf8();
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

    installTimerService(std::make_unique<VirtualTimerService>(QDateTime::currentDateTime()));
    ScopedScriptedMessages messages;
    QTemporaryDir dir;
    const QString file = makePlant(dir.path(), tags);
    resetShellState(QStringLiteral(VANTREL_BIN_DIR));
    resetEngineState();
    resetOpcClientState();

    frmMain main;
    main.setLoginPrompt([] { return true; });
    std::vector<double> opens, closes, icons;
    double firstOpen = 0;
    for (int r = 0; r <= rounds; ++r) {
        shellState().FileConfigurazione = file;
        QElapsedTimer t;
        t.start();
        if (!main.ApriConfigurazione()) {
            std::fprintf(stderr, "opening failed: %s\n", qPrintable(messages->texts().join(" | ")));
            return 1;
        }
        const double open = t.nsecsElapsed() / 1e6;
        if (r == 0)
            firstOpen = open;
        else
            opens.push_back(open);
        for (int k = 0; k < 20; ++k) {
            t.restart();
            main.AggiornaIconeTag();
            icons.push_back(t.nsecsElapsed() / 1e6);
        }
        t.restart();
        main.ChiudiConfigurazione();
        if (r > 0) closes.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("tags: %d, rounds: %d\n", tags, rounds);
    std::printf("open, first (creates %d measurement tables): %.1f ms\n", tags, firstOpen);
    std::printf("open, median: %.1f ms\n", median(opens));
    std::printf("close, median: %.1f ms\n", median(closes));
    std::printf("AggiornaIconeTag, median of %zu: %.2f ms\n", icons.size(), median(icons));
    if (!messages->shown().isEmpty()) std::printf("messages: %s\n", qPrintable(messages->texts().join(" | ")));
    return 0;
}
