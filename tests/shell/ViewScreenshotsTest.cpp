// Pictures of the totals views, the chart with its calendar and the printed reports on the
// demonstration plant, on a system left at the C locale and on an English one, for a person to
// look at: run with VANTREL_SHOTS set to a folder (skipped otherwise).
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDir>
#include <QPrinter>

#include "Main.h"
#include "ShellFixture.h"
#include "frmGrafico.h"
#include "frmMain.h"
#include "modReport.h"

namespace {

// One instance runs per locale name in the parameter, and that name also starts every saved file
// name, so the C and en_US pictures sit side by side in one folder.
class ViewShots : public ShellFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        folder = qEnvironmentVariable("VANTREL_SHOTS");
        if (folder.isEmpty()) GTEST_SKIP() << "VANTREL_SHOTS not set";
        QDir().mkpath(folder);
        // The default locale is set before frmMain is built, so the windows it creates pick it up;
        // TearDown puts the system locale back so later tests are not affected.
        QLocale::setDefault(localeProgramma(QLocale(QString::fromLatin1(GetParam()))));
        const QDir demo(QDir(QStringLiteral(VANTREL_BIN_DIR)).filePath("demo"));
        for (const QString& f : demo.entryList(QDir::Files))
            QFile::copy(demo.filePath(f), QDir(configDir).filePath(f));
        // The plant is opened at 09:40, and the clock then moves forty minutes on, so every
        // picture is taken at 10:20.
        clock->advanceTo(at("2026-10-14 09:40:00"));
        main = std::make_unique<frmMain>();
        // The login prompt always answers yes, so opening the configuration needs no user.
        main->setLoginPrompt([] { return true; });
        shellState().FileConfigurazione = QDir(configDir).filePath("Demo.QVD");
        ASSERT_TRUE(main->ApriConfigurazione());
        main->resize(1200, 560);
        main->show();
        clock->advanceTo(at("2026-10-14 10:20:00"));
    }
    void TearDown() override {
        if (main) main->ChiudiConfigurazione();
        main.reset();
        QLocale::setDefault(QLocale::system());
    }
    // For example, with parameter "en_US" and what "1_pagina", this gives <folder>/en_US_1_pagina;
    // save then adds ".png".
    QString name(const char* what) const {
        return QDir(folder).filePath(QString::fromLatin1(GetParam()) + "_" + QString::fromLatin1(what));
    }
    void save(QWidget* w, const char* what) {
        // Pending layout and paint events run first, so the grab shows the view as just selected.
        QApplication::processEvents();
        w->grab().save(name(what) + ".png");
    }

    QString folder;
    std::unique_ptr<frmMain> main;
};

TEST_P(ViewShots, ViewsChartCalendarAndReports) {
    main->SelezionaNodo("Pag1", false);
    save(main.get(), "1_pagina");
    main->SelezionaNodo("PagM1", false);
    save(main.get(), "2_mensile");

    // The printed reports, as PDF files rendered by the caller.
    shellState().serviziReport.stampantePredefinita = [] { return std::unique_ptr<QPrinter>(); };
    // The view's objectName picks the file: the first trigger runs on PagM1 and gives
    // 5_rptTotaliM.pdf, and the second runs on Pag1 (frmTotali) and gives 4_rptTotali.pdf.
    shellState().serviziReport.dialogoStampa = [this](QPrinter& printer) {
        const bool pagina = main->frmCorrente()->objectName() == "frmTotali";
        printer.setOutputFileName(name(pagina ? "4_rptTotali.pdf" : "5_rptTotaliM.pdf"));
        return true;
    };
    main->tbButton("report")->trigger();
    main->SelezionaNodo("Pag1", false);
    main->tbButton("report")->trigger();
    // The proposed file name is kept, with the locale and "6_" put in front of it.
    shellState().serviziReport.fileDaSalvare = [this](const QString& proposta) {
        return name("6_") + proposta;
    };
    main->tbButton("file")->trigger();

    shellState().DataGrafico = at("2026-10-14 06:00:00");
    main->SelezionaNodo("K1", false);
    main->tbButton("grafico")->setChecked(true);
    main->SelezionaNodo("K2", false);
    main->SelezionaNodo("K1", false);
    save(main.get(), "3_grafico");
    auto* picker = main->findChild<QDateEdit*>("DTPicker");
    ASSERT_TRUE(picker);
    QCalendarWidget* calendar = picker->calendarWidget();
    // The calendar opens on the picker's date and is shown at its size hint, so the grab holds the
    // whole month.
    calendar->setSelectedDate(picker->date());
    calendar->resize(calendar->sizeHint());
    calendar->show();
    save(calendar, "3_calendario");
    calendar->hide();
}

// There are two runs: "C" and "en_US".
INSTANTIATE_TEST_SUITE_P(Locali, ViewShots, ::testing::Values("C", "en_US"));

}  // namespace
