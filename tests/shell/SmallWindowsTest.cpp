/*
 * Exercises the small shell windows on the fixture's virtual clock, so their timers fire only when
 * the test advances it. The wait windows and the options dialog receive their work as callbacks or
 * through a table object, and the test records which calls reach them and in what order. Results
 * are read back through child widgets found by object name, the settings file and the scripted
 * message boxes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <map>

#include "AppError.h"
#include "ShellFixture.h"
#include "frmAttesa.h"
#include "frmAttesa1.h"
#include "Tag.h"
#include "frmOpzioni.h"
#include "frmSplash.h"
#include "frmSplashCliente.h"
#include "frmSplitter.h"

using SmallWindows = ShellFixture;

TEST_F(SmallWindows, CustomerSplashStaysAtLeastHalfASecondAndIsSkippedWithoutALogo) {
    // The display time is passed by reference: prepara may raise it, and the caller's variable
    // changes with it.
    int ms = 100;
    frmSplashCliente none;
    // With no Logo.jpg in the program folder, prepara returns false and the time stays 100.
    EXPECT_FALSE(none.prepara(ms));
    EXPECT_EQ(ms, 100) << "no logo: nothing changes";

    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    ASSERT_TRUE(logo.save(QDir(programDir).filePath("Logo.jpg")));
    // An asked time of 100 ms is raised to 500 ms, while 3000 ms is kept.
    for (auto [asked, shown] : {std::pair{100, 500}, std::pair{3000, 3000}}) {
        SCOPED_TRACE(asked);
        frmSplashCliente splash;
        int value = asked;
        ASSERT_TRUE(splash.prepara(value));
        EXPECT_EQ(value, shown) << "the caller's variable follows";
        splash.show();
        // The window stays up for shown minus one milliseconds and closes on the next one. For the
        // 100 ms case it therefore closes exactly at 500 ms.
        clock->advanceBy(shown - 1);
        EXPECT_TRUE(splash.isVisible());
        clock->advanceBy(1);
        EXPECT_FALSE(splash.isVisible());
    }

    // A file that is not a picture is treated like a missing logo.
    QFile bad(QDir(programDir).filePath("Logo.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is overwritten with bytes that are not an image, and prepara refuses it as if the
    // logo were missing.
    bad.write("non è un'immagine");
    bad.close();
    frmSplashCliente broken;
    int value = 1000;
    EXPECT_FALSE(broken.prepara(value));
}

TEST_F(SmallWindows, AboutWindowShowsNameAndVersion) {
    // Joins the three numbers with the dot and the word Build, for example 1, 10 and 103 give
    // "Versione 1.10 Build 103".
    EXPECT_EQ(frmSplash::testoVersione(1, 10, 103), "Versione 1.10 Build 103");
    frmSplash about;
    EXPECT_EQ(about.findChild<QLabel*>("lblProductName")->text(), "Vantrel");
    EXPECT_TRUE(about.findChild<QLabel*>("lblVersion")->text().startsWith("Versione "));
    EXPECT_EQ(about.findChild<QPushButton*>("cmdChiudi")->text(), "&Chiudi");
}

TEST_F(SmallWindows, SplitterRaisesOncePerReleaseAndStoresItsPositionOnUnload) {
    QWidget host;
    host.resize(800, 600);
    frmSplitter bar(&host);
    // The bar starts at x=100, is 4 pixels wide and spans the full height of the host.
    bar.setGeometry(100, 0, 4, 600);
    host.show();
    QWidget* img = bar.findChild<QWidget*>("imgSplitter");
    ASSERT_TRUE(img);
    int raisedCount = 0;
    QObject::connect(&bar, &frmSplitter::Splitter, [&] { ++raisedCount; });

    // Builds a mouse event at (x, 5) in imgSplitter's own coordinates and sends it synchronously.
    // The left button is held for press and move events, and no button is held for a release.
    auto send = [&](QEvent::Type type, int x) {
        QMouseEvent e(type, QPointF(x, 5), img->mapToGlobal(QPointF(x, 5)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(img, &e);
    };
    send(QEvent::MouseButtonPress, 1);
    EXPECT_TRUE(bar.findChild<QWidget*>("picSplitter")->isVisible());
    send(QEvent::MouseMove, 30);
    // After a press at local x=1, a move to local x=30 leaves the bar at 130, that is the starting
    // 100 plus 30. No signal is raised during the drag.
    EXPECT_EQ(bar.x(), 130);
    EXPECT_EQ(raisedCount, 0);
    // The release raises Splitter once and hides the drag marker picSplitter.
    send(QEvent::MouseButtonRelease, 0);
    EXPECT_EQ(raisedCount, 1);
    EXPECT_FALSE(bar.findChild<QWidget*>("picSplitter")->isVisible());
    send(QEvent::MouseButtonPress, 1);
    send(QEvent::MouseButtonRelease, 1);
    EXPECT_EQ(raisedCount, 2) << "a release without movement raises it too";
    send(QEvent::MouseMove, 50);
    EXPECT_EQ(bar.x(), 130) << "no drag without a pressed button";

    // Points the configuration settings at the fixture's configuration file, which Unload writes
    // to.
    shellState().oIniConfigurazione.setFile(configFile());
    bar.Unload();
    // Unload stores the position multiplied by 15 under frmMain/Splitter: 130 * 15 = 1950.
    EXPECT_EQ(readKey(configFile(), "frmMain", "Splitter"), QString::number(130 * 15));
}

namespace {
// Builds a frmAttesa::Lavoro whose callbacks return tags as the count and log each call: "tagN"
// with a 1-based N, "stop" and "start". The last member is left empty.
struct Recompute {
    std::vector<std::string> log;
    int tags = 0;
    frmAttesa::Lavoro lavoro() {
        return {[this] { return tags; }, [this](int i) { log.push_back("tag" + std::to_string(i + 1)); },
                [this] { log.push_back("stop"); }, [this] { log.push_back("start"); }, {}};
    }
};
}  // namespace

TEST_F(SmallWindows, WaitWindowStartsAfter250msCountsTagsAndRestartsSamplingAfterCancel) {
    Recompute work;
    work.tags = 3;
    QLabel* counter = nullptr;
    std::vector<QString> counts;
    frmAttesa::Lavoro l = work.lavoro();
    // The replacement recompute also records the counter label's text at the moment of each call.
    // counter is assigned after construction, before the timer can fire.
    l.recompute = [&](int i) {
        counts.push_back(counter->text());
        work.log.push_back("tag" + std::to_string(i + 1));
    };
    frmAttesa watched(l);
    counter = watched.findChild<QLabel*>("lblTag");
    watched.show();
    clock->advanceBy(249);
    EXPECT_TRUE(work.log.empty()) << "the window is drawn first";
    clock->advanceBy(1);
    // At 250 ms the work runs once: sampling stops, each tag is recomputed in order, sampling
    // starts again and the window closes.
    EXPECT_EQ(work.log, (std::vector<std::string>{"stop", "tag1", "tag2", "tag3", "start"}));
    EXPECT_EQ(counts.front(), "Tag 1 di 3");
    EXPECT_EQ(counter->text(), "Tag 3 di 3");
    EXPECT_FALSE(watched.isVisible());
    clock->advanceBy(1000);
    EXPECT_EQ(work.log.size(), 5u) << "the work runs once";

    // Cancel while the second of five tags is recomputed.
    Recompute five;
    five.tags = 5;
    frmAttesa::Lavoro l5 = five.lavoro();
    frmAttesa* self = nullptr;
    l5.recompute = [&](int i) {
        five.log.push_back("tag" + std::to_string(i + 1));
        // Clicking Cancel from inside the second recompute stops the loop before tag 3, but
        // sampling is still restarted.
        if (i == 1) self->findChild<QPushButton*>("cmdAnnulla")->click();
    };
    frmAttesa cancel(l5);
    // self must be set before the clock fires, because the lambda reads it during the work.
    self = &cancel;
    cancel.show();
    clock->advanceBy(250);
    EXPECT_EQ(five.log, (std::vector<std::string>{"stop", "tag1", "tag2", "start"}));

    // No tags: closes at once, sampling untouched.
    Recompute empty;
    // With zero tags, neither stop nor start is logged and the window closes.
    frmAttesa none(empty.lavoro());
    none.show();
    clock->advanceBy(250);
    EXPECT_TRUE(empty.log.empty());
    EXPECT_FALSE(none.isVisible());
}

TEST_F(SmallWindows, VirtualTagWaitWindowRecomputesItsTagOnceAfter250ms) {
    int runs = 0;
    Tag tag;
    frmAttesa1 wait;
    wait.setTagVirtuale(&tag);
    EXPECT_EQ(wait.TagVirtuale(), &tag);
    // The callback receives the tag set earlier; the test ignores the date-time argument.
    wait.setRicalcola([&](Tag& t, const QDateTime&) {
        EXPECT_EQ(&t, &tag);
        ++runs;
    });
    EXPECT_EQ(wait.findChild<QLabel*>("Label1")->text(), "Elaborazione dati Tag Virtuale in corso ...");
    wait.show();
    clock->advanceBy(249);
    EXPECT_EQ(runs, 0);
    clock->advanceBy(1);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(wait.isVisible());
    clock->advanceBy(1000);
    EXPECT_EQ(runs, 1);
}

namespace {
// Table Compensazione with its unique index on NomeFunzione.
class UniqueCompensazione final : public TabellaCompensazione {
public:
    std::map<int, QString> rows;
    // -1 means that no row is current.
    int current = -1;
    void apri() override {}
    void chiudi() override { current = -1; }
    bool trova(int id) override {
        // trova makes id the current row when it exists; otherwise current becomes -1.
        current = rows.count(id) ? id : -1;
        return current >= 0;
    }
    // aggiungi creates the row with an empty name and makes it current.
    void aggiungi(int id) override {
        rows[id] = QString();
        current = id;
    }
    void salvaNome(const QString& nome) override {
        // The duplicate check skips the current row, so saving a row's own name again is allowed.
        // The throw happens before any name changes.
        for (const auto& [id, n] : rows)
            if (id != current && n == nome) throw AppError(-2147467259, QStringLiteral("Valore duplicato"));
        rows[current] = nome;
    }
};
}  // namespace

TEST_F(SmallWindows, OptionsRestartOnlyOnAChangedPeriodAndRenameFunctionsPastTheUniqueIndex) {
    shellState().FileConfigurazione = configFile();
    int intervallo = 30;
    std::vector<int> restarts;
    UniqueCompensazione table;
    QStringList nomi{"Nessuna", "Gas", "Liquido"};
    // The services give the period choices, read and set the current period, with each set
    // recorded as a restart, and give the function names and the table.
    frmOpzioni::Servizi s{[] { return QList<int>{15, 30, 60, 300}; }, [&] { return intervallo; },
                          [&](int v) {
                              restarts.push_back(v);
                              intervallo = v;
                          },
                          [&] { return nomi; }, &table};

    {
        frmOpzioni same(s);
        auto* cmb = same.findChild<QComboBox*>("cmbTTot");
        EXPECT_EQ(cmb->currentText(), "30");
        EXPECT_EQ(cmb->count(), 4);
        same.show();
        same.findChild<QPushButton*>("cmdOK")->click();
        EXPECT_TRUE(restarts.empty());
        EXPECT_EQ(readKey(configFile(), "Opzioni", "PeriodoTot"), "<none>") << "nothing written";
        EXPECT_FALSE(same.isVisible());
    }
    {
        frmOpzioni changed(s);
        changed.findChild<QComboBox*>("cmbTTot")->setCurrentText("60");
        changed.findChild<QPushButton*>("cmdOK")->click();
        // Changing the period to 60 restarts once with 60 and writes the new value to the key.
        EXPECT_EQ(restarts, std::vector<int>{60});
        EXPECT_EQ(readKey(configFile(), "Opzioni", "PeriodoTot"), "60");
    }

    // Rows 0..4, three functions: 0..2 renamed, 3 and 4 keep theirs; a swap of two names works.
    table.rows = {{0, "Gas"}, {1, "Nessuna"}, {2, "Vecchia"}, {3, "Tre"}, {4, "Quattro"}};
    frmOpzioni names(s);
    names.findChild<QPushButton*>("cmdAggiornaNomi")->click();
    // Row 0 gets "Nessuna" while row 1 still holds it, and row 1 gets "Gas", yet the update
    // succeeds with no message. Rows 3 and 4, beyond the three names, are not touched.
    EXPECT_EQ(table.rows, (std::map<int, QString>{{0, "Nessuna"}, {1, "Gas"}, {2, "Liquido"}, {3, "Tre"}, {4, "Quattro"}}));
    EXPECT_TRUE(messages->shown().isEmpty());
    // Row 2 is removed, and after the next update it exists again with "Liquido".
    table.rows.erase(2);
    nomi = QStringList{"Gas", "Nessuna", "Liquido"};
    names.findChild<QPushButton*>("cmdAggiornaNomi")->click();
    EXPECT_EQ(table.rows, (std::map<int, QString>{{0, "Gas"}, {1, "Nessuna"}, {2, "Liquido"}, {3, "Tre"}, {4, "Quattro"}}));

    // A name the table refuses (it duplicates a row beyond the list): reported, the program goes on.
    nomi = QStringList{"Tre"};
    names.findChild<QPushButton*>("cmdAggiornaNomi")->click();
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_TRUE(messages->shown()[0].text.startsWith("Errore nella Procedura cmdAggiornaNomi_Click"));
}
