// The tag list and the tag editor on a configuration of 2,000 tags: opening the list of every tag
// from the main tree, one refresh of its state icons, and saving the rename of a tag whose
// measurement table holds a year of rows (1,000,000 rows).
//   build/bin/bench_editors [tags] [rounds] [rows]
// Prints one line per figure. The clock is virtual, so no tick runs while a figure is taken.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTreeWidget>
#include <cstdio>
#include <vector>

#include "BenchPlant.h"
#include "Connection.h"
#include "DataStore.h"
#include "EngineState.h"
#include "Tag.h"
#include "Tags.h"
#include "frmEditTag.h"
#include "frmMain.h"
#include "frmViewTag.h"

namespace {

// `tags` tags in 20 categories, each reading one of the simulation server's items.
void addTags(Connection& c, int tags) {
    for (int i = 2; i <= 21; ++i)
        c.Execute("INSERT INTO Categorie (ID_Categoria, Categoria) VALUES (?, ?)", {i, QString("Reparto %1").arg(i, 2, 10, QChar('0'))});
    for (int i = 1; i <= tags; ++i)
        c.Execute("INSERT INTO Tag (ID_Tag, Nome, Descrizione, ID_Categoria, ID_UdM, ID_UdMTot, FattoreUdM, Virtuale, SQR, "
                  "StrItemOPC, Min, Max, SMin, SMax, TCamp) VALUES (?, ?, ?, ?, 1, 1, 1, 0, 0, ?, 0, 100, 0, 100, 5)",
                  {i, QString("Misura%1").arg(i, 4, 10, QChar('0')), QString("Misura numero %1").arg(i), 2 + i % 20,
                   bench::itemOpc(i)});
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int tags = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int rows = argc > 3 ? std::atoi(argv[3]) : 1000000;

    bench::Environment env;
    const QString file = bench::makePlant(env.dir.path(), [&](Connection& c) { addTags(c, tags); });
    env.resetState();

    frmMain main;
    main.setLoginPrompt([] { return true; });
    if (!env.open(main, file)) return 1;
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
            std::fprintf(stderr, "rename failed: %s\n", qPrintable(env.messages->texts().join(" | ")));
            return 1;
        }
    }
    auto count = dbDati().OpenQuery(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(tag->Nome()));

    std::printf("tags: %d, rounds: %d, listed: %d\n", tags, rounds, listed);
    std::printf("frmViewTag open from the tree (all tags), median: %.1f ms\n", bench::median(opens));
    std::printf("frmViewTag AggiornaIcone, median of %zu: %.2f ms\n", icons.size(), bench::median(icons));
    std::printf("frmEditTag save with rename, %d rows moved (%lld in the table), median: %.1f ms\n", rows,
                count->Field(0).toLongLong(), bench::median(renames));
    env.printMessages();
    main.ChiudiConfigurazione();
    return 0;
}
