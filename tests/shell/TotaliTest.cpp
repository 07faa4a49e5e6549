// The totals of a display page on the demonstration plant: the two views, the two text exports,
// the printed reports and the schedule executor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableView>
#include <QTreeWidget>
#include <utility>

#include "AppError.h"
#include "DataStore.h"
#include "EngineState.h"
#include "OpcServerRegistry.h"
#include "OpcVariant.h"
#include "ShellFixture.h"
#include "SimulationServer.h"
#include "Tag.h"
#include "Tags.h"
#include "Main.h"
#include "frmMain.h"
#include "frmTotali.h"
#include "frmTotaliMensili.h"
#include "modReport.h"
#include "modSchedule.h"
#include "rptTotali.h"

namespace {

// Each test gets the demonstration plant copied into the configuration folder and a main window
// whose report services are replaced by lambdas: the save dialog records its proposal and answers
// with rispostaSalva, the print dialog sends output to the PDF file stampato, no default printer
// is returned, and status-bar texts are collected in stato. The destructor closes the
// configuration before the window is released and then restores the system locale.
class Totali : public ShellFixture {
protected:
    Totali() {
        // Italian formatting is what the expected strings are written in: "12,50" with a decimal
        // comma, "martedì 16 marzo 2004", "9,43". The default locale is process-wide, which is why
        // the destructor resets it.
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        const QDir demo(QDir(QStringLiteral(VANTREL_BIN_DIR)).filePath("demo"));
        for (const QString& f : demo.entryList(QDir::Files)) QFile::copy(demo.filePath(f), QDir(configDir).filePath(f));
        main = std::make_unique<frmMain>();
        // The login prompt always accepts, so opening a configuration never stops for input.
        main->setLoginPrompt([] { return true; });
        ServiziReport& s = shellState().serviziReport;
        // An empty rispostaSalva plays the cancelled dialog. Any other value is the chosen path,
        // whatever was proposed.
        s.fileDaSalvare = [this](const QString& proposta) {
            proposte << proposta;
            return rispostaSalva;
        };
        // The print dialog accepts and redirects the printer to stampato, so toolbar prints can be
        // read back with pdfText.
        s.dialogoStampa = [this](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(stampato);
            return true;
        };
        // A null printer is the case the tests treat as "no printer installed": unattended prints
        // then become PDF files in the configuration folder.
        s.stampantePredefinita = [] { return std::unique_ptr<QPrinter>(); };
        s.messaggioStato = [this](const QString& t) { stato << t; };
    }
    ~Totali() override {
        // The configuration is closed while the window still exists; only then is the window
        // destroyed.
        if (main) main->ChiudiConfigurazione();
        main.reset();
        QLocale::setDefault(QLocale::system());
    }

    // ASSERT_TRUE in this void helper ends only open() itself, not the calling test. On failure,
    // the texts of the message boxes say why the configuration did not open.
    void open() {
        shellState().FileConfigurazione = QDir(configDir).filePath("Demo.QVD");
        ASSERT_TRUE(main->ApriConfigurazione()) << messages->texts().join("\n").toStdString();
    }
    // Statements run on the configuration database, and each "?" is bound from params in order.
    void sql(const QString& text, const QVariantList& params = {}) { DE().Configurazione().Execute(text, params); }
    // The report table with these rows (ten or eleven fields each), in this order.
    void righe(const QString& tabella, const QList<QStringList>& rows) {
        // The INSERT has no column list, so every row must hold exactly as many values as the
        // table has columns: ten for RisultatiPagina, eleven for RisultatiMensili. "<null>"
        // becomes a database null; in caldaia2 it comes out as an empty field (";;") in the
        // export.
        sql("DELETE FROM " + tabella);
        for (const QStringList& r : rows) {
            QVariantList params;
            QStringList marks;
            for (const QString& v : r) {
                params << (v == "<null>" ? QVariant() : QVariant(v));
                marks << "?";
            }
            sql("INSERT INTO " + tabella + " VALUES (" + marks.join(",") + ")", params);
        }
    }
    // "<missing>" makes a comparison with an unreadable file fail on a visible value rather than
    // on an empty one.
    static QByteArray read(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QString inConfig(const QString& name) const { return QDir(configDir).filePath(name); }
    // Only file names are returned, not paths, and only files: folders named like exports (see the
    // mkpath calls) are not listed. The list follows QDir's default name order, which the ordered
    // comparisons of file lists rely on.
    QStringList filesInConfig(const QString& filter) const { return QDir(configDir).entryList({filter}, QDir::Files); }
    // The text comes from pdftotext's standard output ("-" as the output file). If the tool cannot
    // run, the result is empty and every contains() check fails. Tests that call this skip when
    // the tool is missing.
    static QString pdfText(const QString& pdf) {
        QProcess p;
        p.start("pdftotext", {"-layout", pdf, "-"});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    SimulationServer& sim() { return opcServerRegistry().simulation(); }
    // qobject_cast yields null when the current form is of another type, which is why callers
    // check it with ASSERT_TRUE before use.
    frmTotali* vistaPagina() const { return qobject_cast<frmTotali*>(main->frmCorrente()); }
    frmTotaliMensili* vistaMensile() const { return qobject_cast<frmTotaliMensili*>(main->frmCorrente()); }
    // Collects the displayed text of column c for every row of the view's model, top to bottom.
    QStringList colonna(VistaTotali* v, int c) const {
        QStringList r;
        for (int i = 0; i < v->model()->rowCount(); ++i) r << v->model()->testo(i, c);
        return r;
    }
    // From the tests: actions 1 and 2 print the page and the monthly report, and 3 and 4 export
    // them. Frequency 1 is every day, 2 to 8 are Monday to Sunday, 9 is the 1st, 10 the 15th and
    // 11 the last day of the month.
    void schedule(int azione, int pagina, int frequenza, int ora, int minuto) {
        sql("INSERT INTO Schedule (Descrizione, ID_Azione, ID_Pagina, ID_Frequenza, Ora, Minuto) VALUES ('s', ?, ?, ?, ?, ?)",
            {azione, pagina, frequenza, ora, minuto});
    }

    // Proposals the save dialog received, in order. rispostaSalva is its answer, and stato
    // collects the status-bar texts.
    std::unique_ptr<frmMain> main;
    QStringList proposte;
    QString rispostaSalva;
    // The destination of every print that goes through the print dialog.
    QString stampato = root.filePath("stampato.pdf");
    QStringList stato;
};

// Joining with " | " lets a failing EXPECT_EQ print both lists in a readable form.
std::string str(const QStringList& l) { return l.join(" | ").toStdString(); }

// The records of a text export as a spreadsheet reads them: ";" between fields, CR LF between
// records, a field between double quotes may hold both, and "" in it is one quote.
QList<QStringList> recordCsv(const QString& text) {
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote adds one quote and does not end the field. For
            // example, "Linea/2" written as ""Linea/2"" reads back as "Linea/2".
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.isEmpty()) {
            quoted = true;
        } else if (c == ';') {
            record << field;
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            record << field;
            records << record;
            record.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Text after the last CR LF is not returned, so a record counts only once it has been closed.
    return records;
}

// Ten fields in RisultatiPagina order. caldaia2's description holds the separator, so it must be
// quoted, and its null ninth field must come out empty.
const QStringList caldaia1 = {"TV1", "Vapore alta pressione", "t/h", "12,50", "t", "1234,56", "300,00", "2,00", "0,00", "1,25"};
const QStringList caldaia2 = {"TV2", "Vapore; bassa pressione", "t/h", "3,00", "t", "0,00", "300,00", "0,00", "<null>", "0,00"};

}  // namespace

// Cases at 06:30 on dates whose weekday and month end are known. 2004-02-28 is not the last day
// because 2004 is a leap year, while 2003-02-28 is.
TEST(VerificaFrequenza, FollowsTheFrequencyTable) {
    struct Case {
        const char* date;
        int frequenza;
        bool due;
    };
    const Case cases[] = {
        {"2003-01-31", 11, true},  {"2003-01-30", 11, false}, {"2003-02-28", 11, true}, {"2004-02-28", 11, false},
        {"2004-02-29", 11, true},  {"2004-04-30", 11, true},  {"2004-04-29", 11, false}, {"2004-12-31", 11, true},
        {"2004-03-01", 9, true},   {"2004-03-02", 9, false},  {"2004-03-15", 10, true},  {"2004-03-16", 10, false},
        {"2004-03-01", 2, true},   {"2004-03-02", 2, false},  {"2004-03-02", 3, true},   {"2004-03-06", 7, true},
        {"2004-03-07", 8, true},   {"2004-03-08", 8, false},  {"2004-03-07", 2, false},  {"2004-03-07", 1, true},
        {"2004-03-07", 0, false},  {"2004-03-07", 12, false}, {"2004-03-07", -1, false},
    };
    for (const Case& c : cases) {
        const QDateTime d(QDate::fromString(QString::fromLatin1(c.date), Qt::ISODate), QTime(6, 30));
        EXPECT_EQ(VerificaFrequenza(d, QVariant(c.frequenza)), c.due) << c.date << " frequency " << c.frequenza;
    }
    // Over whole months: frequency 11 only on the last day, 8 only on Sundays.
    for (QDate d(2003, 1, 1); d <= QDate(2004, 12, 31); d = d.addDays(1)) {
        const QDateTime t(d, QTime(0, 0));
        EXPECT_EQ(VerificaFrequenza(t, QVariant(11)), d.day() == d.daysInMonth()) << d.toString().toStdString();
        EXPECT_EQ(VerificaFrequenza(t, QVariant(8)), d.dayOfWeek() == Qt::Sunday);
    }
    // A null frequency is never due.
    EXPECT_FALSE(VerificaFrequenza(QDateTime(QDate(2004, 3, 7), QTime()), QVariant()));
}

// The page and monthly exports must equal the expected bytes exactly, CR LF and Italian formatting
// included.
TEST_F(Totali, ExportsMatchTheFileLayoutsByteForByte) {
    open();
    const QDateTime marzo(QDate(2004, 3, 16), QTime(18, 0, 0));
    righe("RisultatiPagina", {caldaia1, caldaia2});
    const QString file = inConfig("pagina.csv");
    // A longer file is written first: if the export wrote over it without truncating, its leftover
    // bytes would follow the new text and the comparison would fail.
    QFile::remove(file);
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("vecchio contenuto piu lungo del nuovo ................................................................");
    }
    // Giorni Totali at 16 March 18:00: 15 whole days plus 18/24 = 15,75.
    ASSERT_TRUE(EsportaPaginaCSV(marzo, "Caldaia", file));
    EXPECT_EQ(QString::fromUtf8(read(file)),
              QString::fromUtf8("Pagina:;Caldaia\r\n"
                                "Data:;martedì 16 marzo 2004;Ora:;18:00:00;Giorni Totali:;15,75\r\n"
                                "\r\n"
                                "Nome Tag;Descrizione;U/M. Val. Att.;Valore Attuale;U/M Tot.;Tot.;Tempo Totale;T. Fuori Linea;"
                                "T. F.Range Inf; T. F.Range Sup\r\n"
                                "TV1;Vapore alta pressione;t/h;12,50;t;1234,56;300,00;2,00;0,00;1,25\r\n"
                                "TV2;\"Vapore; bassa pressione\";t/h;3,00;t;0,00;300,00;0,00;;0,00\r\n"));

    // Monthly, made in January: November and December of the year before, Tot. before Giorno Prec.
    righe("RisultatiMensili", {{"TV1", "Vapore", "t", "100,00", "200,00", "5,00", "50,00", "480,00", "0,00", "0,00", "0,00"}});
    const QDateTime gennaio(QDate(2004, 1, 2), QTime(6, 30, 5));
    // On 2 January at 06:30:05, Giorni Totali is 1 + 6.5/24 ≈ 1,27. The two month columns are the
    // two months before January, so they belong to the year before. The table's fifth and sixth
    // values (5,00 and 50,00) come out as 50,00;5,00.
    ASSERT_TRUE(EsportaReportMensileCSV(gennaio, "Caldaia", inConfig("mensile.csv")));
    EXPECT_EQ(QString::fromUtf8(read(inConfig("mensile.csv"))),
              QString::fromUtf8("Report:;Caldaia\r\n"
                                "Data:;venerdì 2 gennaio 2004;Ora:;06:30:05;Giorni Totali:;1,27\r\n"
                                "\r\n"
                                "Nome Tag;Descrizione;Unità di Misura;novembre 2003;dicembre 2003;Tot.;Giorno Precedente;"
                                "Tempo Totale;T. Fuori Linea;T. F.Range Inf; T. F.Range Sup\r\n"
                                "TV1;Vapore;t;100,00;200,00;50,00;5,00;480,00;0,00;0,00;0,00\r\n"));
    // An explicit file name means the save dialog is not asked and no box is shown.
    EXPECT_TRUE(messages->shown().isEmpty()) << "a given file name: no dialog, no message";
    EXPECT_TRUE(proposte.isEmpty());
}

// Page names and fields holding ";", quotes or line breaks must be quoted so every row keeps its
// number of columns when read back.
TEST_F(Totali, FieldsHoldingTheSeparatorAQuoteOrALineBreakAreQuotedAndKeepTheirColumn) {
    open();
    // The page name carries an apostrophe, a separator and double quotes, so it is quoted with its
    // quotes doubled.
    const QString pagina = "Reparto 'A'; \"Linea/2\"";
    const QList<QStringList> strane = {
        {"TV1", "Prova; con \"virgolette\" e ;punto e virgola", "t/h", "1,00", "t", "2,00", "3,00", "0,00", "0,00", "0,00"},
        {"TV2", "solo \"virgolette\"", "t/h", "1,00", "t", "2,00", "3,00", "0,00", "0,00", "0,00"},
        {"TV3", "due\r\nrighe", "m3;h", "1,00", "m3", "2,00", "3,00", "0,00", "0,00", "0,00"},
        {"TV4", "a capo\n", "t/h", "1,00", "t", "2,00", "3,00", "0,00", "0,00", "0,00"},
        caldaia1,
    };
    righe("RisultatiPagina", strane);
    const QDateTime d(QDate(2004, 3, 16), QTime(18, 0, 0));
    ASSERT_TRUE(EsportaPaginaCSV(d, pagina, inConfig("strane.csv")));
    const QString testo = QString::fromUtf8(read(inConfig("strane.csv")));
    EXPECT_TRUE(testo.startsWith("Pagina:;\"Reparto 'A'; \"\"Linea/2\"\"\"\r\n")) << testo.toStdString();
    EXPECT_TRUE(testo.contains("\r\nTV1;\"Prova; con \"\"virgolette\"\" e ;punto e virgola\";t/h;1,00;"));
    // A row with no special text is still written unquoted.
    EXPECT_TRUE(testo.contains("\r\nTV1;Vapore alta pressione;t/h;12,50;t;1234,56;300,00;2,00;0,00;1,25\r\n"))
        << "a line without such text is written as it always was";
    const QList<QStringList> letti = recordCsv(testo);
    // Four records come before the rows: the page line, the date line, the empty line and the
    // headings. The empty line reads back as one empty field.
    ASSERT_EQ(letti.size(), 4 + strane.size()) << testo.toStdString();
    EXPECT_EQ(letti[0], QStringList({"Pagina:", pagina}));
    EXPECT_EQ(letti[3].size(), 10);
    // Every row reads back as the exact values inserted, including TV3's CR LF and "m3;h" inside
    // their fields.
    for (int i = 0; i < strane.size(); ++i) EXPECT_EQ(letti[4 + i], strane[i]) << "row " << i;

    // The monthly export quotes the same way: its rows keep their eleven columns.
    righe("RisultatiMensili", {{"TV1", "Prova; con \"virgolette\"", "t", "1,00", "2,00", "3,00", "4,00", "5,00", "0,00",
                                "0,00", "0,00"}});
    ASSERT_TRUE(EsportaReportMensileCSV(d, pagina, inConfig("strane mensile.csv")));
    const QList<QStringList> mensile = recordCsv(QString::fromUtf8(read(inConfig("strane mensile.csv"))));
    // Four header records plus the single row.
    ASSERT_EQ(mensile.size(), 5);
    EXPECT_EQ(mensile[0], QStringList({"Report:", pagina}));
    // The fifth and sixth values ("3,00", "4,00") come back swapped, as in every monthly export.
    EXPECT_EQ(mensile[4], QStringList({"TV1", "Prova; con \"virgolette\"", "t", "1,00", "2,00", "4,00", "3,00", "5,00",
                                       "0,00", "0,00", "0,00"}));
}

// Without a file name the export asks the save dialog. A confirmation box appears only when a file
// was really written.
TEST_F(Totali, InteractiveExportAsksForTheFileAndConfirmsOnlyWhenWritten) {
    open();
    righe("RisultatiPagina", {caldaia1});
    const QDateTime d(QDate(2004, 3, 16), QTime(18, 0, 0));

    rispostaSalva.clear();  // cancelled
    // A cancelled dialog returns false and shows nothing. The proposal still was "Pagina " plus
    // the page name plus ".csv".
    EXPECT_FALSE(EsportaPaginaCSV(d, "Caldaia", QString()));
    EXPECT_EQ(str(proposte), str(QStringList{"Pagina Caldaia.csv"}));
    EXPECT_TRUE(messages->shown().isEmpty());

    rispostaSalva = inConfig("scelto.csv");
    EXPECT_TRUE(EsportaPaginaCSV(d, "Caldaia", QString()));
    ASSERT_EQ(messages->shown().size(), 1);
    // The confirmation puts the path between empty lines, with CR LF line breaks.
    EXPECT_EQ(messages->texts().first(), "File: \r\n\r\n" + rispostaSalva + "\r\n\r\ncreato con successo.");
    EXPECT_EQ(messages->shown().first().style, MsgBox::Information);

    // A page without tags: nothing written, nothing said.
    righe("RisultatiMensili", {});
    rispostaSalva = inConfig("vuoto.csv");
    // With no rows, the dialog is still asked (proposte gains "Report Vuota.csv"), but no file is
    // written and no box is added to the one already shown.
    EXPECT_FALSE(EsportaReportMensileCSV(d, "Vuota", QString()));
    EXPECT_EQ(proposte.last(), "Report Vuota.csv");
    EXPECT_FALSE(QFile::exists(rispostaSalva));
    EXPECT_EQ(messages->shown().size(), 1);
}

TEST_F(Totali, InteractiveExportsAndPrintsUseSafeNamesAndSayWhenAFileCannotBeWritten) {
    open();
    righe("RisultatiPagina", {caldaia1});
    const QDateTime d(QDate(2004, 3, 16), QTime(18, 0, 0));
    auto testoNonScritto = [](const QString& file) {
        return "Impossibile scrivere il file:\r\n\r\n" + file +
               "\r\n\r\nControllare che la cartella esista e che si possa scrivere in essa.";
    };

    // The dialog proposes a name that stays in the folder; taking it writes the file.
    shellState().serviziReport.fileDaSalvare = [this](const QString& proposta) {
        proposte << proposta;
        return QDir(configDir).filePath(proposta);
    };
    EXPECT_TRUE(EsportaPaginaCSV(d, "Reparto 'A'; \"Linea/2\"", QString()));
    // The "/" of the page name became "_", while the apostrophe, the quotes and ";" were kept.
    EXPECT_EQ(proposte.last(), "Pagina Reparto 'A'; \"Linea_2\".csv");
    EXPECT_TRUE(QFile::exists(inConfig("Pagina Reparto 'A'; \"Linea_2\".csv")));
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_TRUE(messages->texts().last().endsWith("creato con successo."));

    // A folder that is not there, or a folder where the file should be: said, nothing written.
    QDir().mkpath(inConfig("cartella.csv"));
    righe("RisultatiMensili", {});
    // Each chosen path is tried twice: with an empty table nothing is said, and with one row the
    // write fails with exactly one Exclamation box.
    for (const QString& scelto : {inConfig("manca/scelto.csv"), inConfig("cartella.csv")}) {
        rispostaSalva = scelto;
        shellState().serviziReport.fileDaSalvare = [this](const QString&) { return rispostaSalva; };
        messages->clear();
        EXPECT_FALSE(EsportaReportMensileCSV(d, "Caldaia", QString()));
        righe("RisultatiMensili", {{"TV1", "d", "t", "1", "2", "3", "4", "5", "6", "7", "8"}});
        EXPECT_FALSE(EsportaReportMensileCSV(d, "Caldaia", QString()));
        ASSERT_EQ(messages->shown().size(), 1) << "a table without rows says nothing; the failed file does";
        EXPECT_EQ(messages->texts().first(), testoNonScritto(scelto));
        EXPECT_EQ(messages->shown().first().style, MsgBox::Exclamation);
        righe("RisultatiMensili", {});
    }
    // A failed export does not create the missing folder.
    EXPECT_FALSE(QDir(inConfig("manca")).exists());

    // Without a printer the print dialog proposes the PDF file of the unattended print, in the
    // configuration folder; printing there is said in the status bar.
    QString proposto;
    QString scelto;
    // Records the file the print dialog was offered, and replaces it when scelto is set.
    shellState().serviziReport.dialogoStampa = [&](QPrinter& printer) {
        proposto = printer.outputFileName();
        if (!scelto.isEmpty()) printer.setOutputFileName(scelto);
        return true;
    };
    main->SelezionaNodo("Pag1", false);
    messages->clear();
    main->tbButton("report")->trigger();
    // The proposed PDF name holds the page name and the clock's date and minute, with "." in place
    // of ":".
    const QString pdf = inConfig("Pagina Consumi energetici 2026-03-10 10.20.pdf");
    EXPECT_EQ(proposto, pdf);
    EXPECT_TRUE(QFile::exists(pdf));
    // The page name "Pagina: Consumi energetici" with its colon is not used as a file name in the
    // home folder.
    EXPECT_FALSE(QFile::exists(QDir::home().filePath("Pagina: Consumi energetici.pdf")));
    EXPECT_EQ(stato.last(), "Nessuna stampante installata: report salvato in " + pdf);
    EXPECT_TRUE(messages->shown().isEmpty());
    // A file the user chose that cannot be written.
    scelto = root.filePath("manca/report.pdf");
    main->SelezionaNodo("PagM1", false);
    main->tbButton("report")->trigger();
    EXPECT_EQ(proposto, inConfig("Report Consumi energetici 2026-03-10 10.20.pdf"));
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_EQ(messages->texts().first(), testoNonScritto(scelto));
}

TEST_F(Totali, UnattendedFilesTakeLongPageNamesAndAFileThatCannotBeWrittenIsReportedAfterTheSchedule) {
    open();
    sql("DELETE FROM Schedule");
    // 300 copies of U+00E8 take 2 bytes each in UTF-8, so 600 bytes, beyond a 255-byte file name.
    const QString lungo(300, QChar(0xE8));  // 600 bytes as a file name
    sql("UPDATE PagineVisualizzazione SET Nome = ? WHERE ID_Pagina = 1", {lungo});
    schedule(3, 1, 1, 10, 21);
    // Page 2's files are taken by folders of the same names.
    const QString csv = inConfig("Pagina Vapore e acqua 2026-03-10 10.21.csv");
    const QString pdf = inConfig("Report Vapore e acqua 2026-03-10 10.21.pdf");
    // Folders take the names of page 2's export and monthly print files, so both writes fail.
    QDir().mkpath(csv);
    QDir().mkpath(pdf);
    schedule(3, 2, 1, 10, 21);
    schedule(2, 2, 1, 10, 21);
    // An empty handler replaces the one the clock's ticks call, so the schedule runs only through
    // the direct call below.
    main->setEseguiSchedule([] {});
    clock->advanceTo(at("2026-03-10 10:21:01"));
    EseguiSchedule();
    // No box may appear while the schedule runs: the failures are held until it has finished.
    EXPECT_TRUE(messages->shown().isEmpty()) << "the schedule does not wait for a box";

    const QStringList scritti = filesInConfig("Pagina " + QString(10, QChar(0xE8)) + "*.csv");
    ASSERT_EQ(scritti.size(), 1);
    // The long page name is shortened so that the encoded file name fits in 255 bytes. The date
    // and time at the end are kept.
    EXPECT_LE(QFile::encodeName(scritti.first()).size(), 255);
    EXPECT_TRUE(scritti.first().endsWith(QString(QChar(0xE8)) + " 2026-03-10 10.21.csv")) << scritti.first().toStdString();
    // Inside the file, the page line still carries the whole name.
    EXPECT_TRUE(QString::fromUtf8(read(inConfig(scritti.first()))).startsWith("Pagina:;" + lungo + "\r\n"));

    clock->advanceBy(100);
    // After a short advance of the clock, the two held failures appear as boxes, in the order the
    // schedules ran.
    ASSERT_EQ(messages->shown().size(), 2) << messages->texts().join("\n").toStdString();
    EXPECT_TRUE(messages->texts()[0].startsWith("Impossibile scrivere il file:\r\n\r\n" + csv + "\r\n"));
    EXPECT_TRUE(messages->texts()[1].startsWith("Impossibile scrivere il file:\r\n\r\n" + pdf + "\r\n"));
    for (const auto& box : messages->shown()) EXPECT_EQ(box.style, MsgBox::Exclamation);
    EXPECT_EQ(stato.last(), "Nessuna stampante installata: impossibile scrivere " + pdf);
}

// Each row due at 10:21 runs in query order. A frequency that does not match the day (Monday on a
// Tuesday), an unknown action and another minute produce nothing.
TEST_F(Totali, SchedulesRunOnTheMinuteTickInQueryOrderAndWriteIntoTheConfigurationFolder) {
    open();
    sql("DELETE FROM Schedule");
    schedule(3, 2, 1, 10, 21);  // page export of "Vapore e acqua"
    schedule(4, 1, 3, 10, 21);  // Tuesday only (10 March 2026 is a Tuesday)
    schedule(4, 2, 2, 10, 21);  // Monday only
    schedule(3, 1, 1, 10, 21);  // then the page export of "Consumi energetici"
    schedule(7, 1, 1, 10, 21);  // no such action
    schedule(3, 2, 1, 10, 22);  // another minute
    clock->advanceTo(at("2026-03-10 10:21:02"));
    EXPECT_EQ(str(filesInConfig("*.csv")), str(QStringList({"Pagina Consumi energetici 2026-03-10 10.21.csv",
                                                   "Pagina Vapore e acqua 2026-03-10 10.21.csv",
                                                   "Report Consumi energetici 2026-03-10 10.21.csv"})));
    // Both page exports fill the same table; page 1's row, inserted later, ran last.
    EXPECT_EQ(shellState().risultatiPagina.ID_Pagina, 1) << "the later row ran last";
    EXPECT_TRUE(messages->shown().isEmpty()) << messages->texts().join("\n").toStdString();
    const QString pagina = QString::fromUtf8(read(inConfig("Pagina Vapore e acqua 2026-03-10 10.21.csv")));
    EXPECT_TRUE(pagina.startsWith("Pagina:;Vapore e acqua\r\n")) << pagina.toStdString();
    EXPECT_TRUE(pagina.contains("\r\nPortataVapore;") && pagina.contains("\r\nPortataAcqua;"));
    const QString mensile = QString::fromUtf8(read(inConfig("Report Consumi energetici 2026-03-10 10.21.csv")));
    // Run in March, the monthly export's two month columns are January and February.
    EXPECT_TRUE(mensile.contains("gennaio 2026;febbraio 2026;Tot.")) << mensile.toStdString();

    // Handled late in the minute: second 4 still runs, 5 and 6 do not.
    main->setEseguiSchedule([] {});
    // At seconds 5 and 6 the minute's schedule is considered late and nothing is written.
    for (const char* late : {"2026-03-10 10:22:05", "2026-03-10 10:22:06"}) {
        clock->advanceTo(at(late));
        EseguiSchedule();
    }
    EXPECT_TRUE(filesInConfig("*10.22.csv").isEmpty());
    clock->advanceTo(at("2026-03-10 10:23:04"));
    // The row is moved to minute 23 so that a run at second 4 has something to do.
    sql("UPDATE Schedule SET Minuto = 23 WHERE Minuto = 22");
    EseguiSchedule();
    EXPECT_EQ(str(filesInConfig("*10.23.csv")), str(QStringList{"Pagina Vapore e acqua 2026-03-10 10.23.csv"}));
}

// The recorder's handler busy for two minutes (a job that yields to pending events): the Schedule
// events held meanwhile come in one burst at 10:23:02, and the schedule of 10:23 runs once.
TEST_F(Totali, AMinutesSchedulesRunOnceAlsoFromABurstOfHeldEvents) {
    open();
    sql("DELETE FROM Schedule");
    schedule(1, 1, 1, 10, 23);  // print the page "Consumi energetici"
    bool busy = true;
    // The first call runs the schedule, then moves the clock to 10:23:02 from inside the handler.
    // std::exchange returns true only once, so later calls only run the schedule.
    main->setEseguiSchedule([&] {
        EseguiSchedule();
        if (std::exchange(busy, false)) clock->advanceTo(at("2026-03-10 10:23:02"));
    });
    clock->advanceTo(at("2026-03-10 10:24:10"));
    // One status message means the print of 10:23 ran once, however many held events arrived.
    EXPECT_EQ(stato.size(), 1) << str(stato);
    EXPECT_TRUE(QFile::exists(inConfig("Pagina Consumi energetici 2026-03-10 10.23.pdf")));
}

// The box about a failure of the executor at 10:21 is left open for two minutes: the exports of
// 10:22 and 10:23 are written under it.
TEST_F(Totali, AScheduleErrorBoxLeftOpenHoldsBackNoLaterMinute) {
    open();
    sql("DELETE FROM Schedule");
    for (int minuto : {21, 22, 23}) schedule(3, 1, 1, 10, minuto);
    // Before 10:22 the handler throws, as a failed read of the schedules would. From 10:22 it runs
    // the schedule normally.
    main->setEseguiSchedule([&] {
        if (clock.now() < at("2026-03-10 10:22:00"))
            throw AppError(3021, QStringLiteral("Nessun record corrente"));  // as a failed read of the schedules
        EseguiSchedule();
    });
    int opened = 0;
    // Runs while the error box is open: the clock goes on to 10:23:30, so minutes 22 and 23 pass
    // under the box.
    messages->setWhileOpen([&] {
        ++opened;
        clock->advanceTo(at("2026-03-10 10:23:30"));
    });
    clock->advanceTo(at("2026-03-10 10:24:10"));

    // The box opened once, and the exports of 10:22 and 10:23 were still written; the failing
    // minute 21 wrote none.
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_TRUE(messages->shown()[0].text.startsWith("Errore nella Procedura EseguiSchedule"))
        << messages->shown()[0].text.toStdString();
    EXPECT_EQ(str(filesInConfig("*.csv")), str(QStringList({"Pagina Consumi energetici 2026-03-10 10.22.csv",
                                                           "Pagina Consumi energetici 2026-03-10 10.23.csv"})));
}

TEST_F(Totali, PageNamesNeverLeadOutOfTheConfigurationFolder) {
    open();
    sql("DELETE FROM Schedule");
    // Separators in page names become "_". A name that is just ".." stays as text inside the file
    // name.
    sql("UPDATE PagineVisualizzazione SET Nome = '../../fuori/x' WHERE ID_Pagina = 1");
    sql("UPDATE PagineVisualizzazione SET Nome = '..' WHERE ID_Pagina = 2");
    schedule(3, 1, 1, 10, 21);
    schedule(4, 2, 1, 10, 21);
    clock->advanceTo(at("2026-03-10 10:21:01"));
    EXPECT_EQ(str(filesInConfig("*.csv")), str(QStringList({"Pagina .._.._fuori_x 2026-03-10 10.21.csv",
                                                   "Report .. 2026-03-10 10.21.csv"})));
    EXPECT_FALSE(QDir(root.filePath("fuori")).exists());
    // Nothing leads into the folder above the configuration folder, neither a new folder nor a CSV
    // file.
    EXPECT_EQ(QDir(root.path()).entryList({"*.csv"}, QDir::Files), QStringList());
}

TEST_F(Totali, UnattendedPrintsWithoutAPrinterBecomePdfFilesNamedInTheStatusBar) {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) GTEST_SKIP() << "poppler-utils missing";
    open();
    sql("DELETE FROM Schedule");
    // Action 1 prints page 1 and action 2 prints page 2's monthly report; with no printer, both
    // become PDF files named in the status bar.
    schedule(1, 1, 1, 10, 21);
    schedule(2, 2, 1, 10, 21);
    clock->advanceTo(at("2026-03-10 10:21:01"));
    const QString pagina = inConfig("Pagina Consumi energetici 2026-03-10 10.21.pdf");
    const QString mensile = inConfig("Report Vapore e acqua 2026-03-10 10.21.pdf");
    ASSERT_TRUE(QFile::exists(pagina));
    ASSERT_TRUE(QFile::exists(mensile));
    EXPECT_EQ(str(stato), str(QStringList({"Nessuna stampante installata: report salvato in " + pagina,
                                  "Nessuna stampante installata: report salvato in " + mensile})));
    EXPECT_TRUE(messages->shown().isEmpty());

    const QString t = pdfText(pagina);
    // Giorni Totali at 10 March 10:21: 9 days plus 10.35/24 ≈ 9,43.
    for (const char* s : {"Pagina: Consumi energetici", "Data:", "martedì 10 marzo 2026", "Ore:", "10:21:00",
                          "Giorni Totali:", "9,43", "Nome Tag", "Valore attuale", "U.tà di M.", "F.Range Sup",
                          "PotenzaAttiva", "PortataGas", "PotenzaTotale", "kWh", "Pagina 1 di 1"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s << "\n" << t.toStdString();
    EXPECT_LT(t.indexOf("PotenzaAttiva"), t.indexOf("PortataGas")) << "page order";
    const QString m = pdfText(mensile);
    for (const char* s : {"Report: Vapore e acqua", "10:21", "gen 2026", "feb 2026", "09/03/2026", "Unità di M.",
                          "Range Sup.", "PortataVapore", "PortataAcqua", "Pagina 1 di 1"})
        EXPECT_TRUE(m.contains(QString::fromUtf8(s))) << s << "\n" << m.toStdString();
    // The monthly report shows the time without seconds.
    EXPECT_FALSE(m.contains("10:21:00")) << "the monthly report shows the short time";

    // A printer that fails: the PDF all the same, and the reason.
    stato.clear();
    // This printer writes into a folder that does not exist, so printing fails. The PDF in the
    // configuration folder is written anyway, and the status bar says why.
    shellState().serviziReport.stampantePredefinita = [this] {
        auto p = std::make_unique<QPrinter>();
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(root.filePath("manca/del/tutto.pdf"));
        return p;
    };
    // Moving both schedules to minute 22 runs them again with the failing printer, which gives two
    // status messages.
    sql("UPDATE Schedule SET Minuto = 22");
    clock->advanceTo(at("2026-03-10 10:22:01"));
    EXPECT_TRUE(QFile::exists(inConfig("Pagina Consumi energetici 2026-03-10 10.22.pdf")));
    ASSERT_EQ(stato.size(), 2);
    EXPECT_TRUE(stato.first().startsWith("Stampa non riuscita: report salvato in ")) << stato.first().toStdString();
}

TEST_F(Totali, ToolbarCommandsPrintAndExportTheSelectedPage) {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) GTEST_SKIP() << "poppler-utils missing";
    open();
    main->SelezionaNodo("Pag2", false);
    // The report button prints the selected page through the print dialog, into stampato.
    main->tbButton("report")->trigger();
    QString t = pdfText(stampato);
    EXPECT_TRUE(t.contains("Pagina: Vapore e acqua") && t.contains("PortataAcqua")) << t.toStdString();

    rispostaSalva = inConfig("da barra.csv");
    main->tbButton("file")->trigger();
    // The interactive proposal carries no date, unlike the unattended file names.
    EXPECT_EQ(str(proposte), str(QStringList{"Pagina Vapore e acqua.csv"}));
    EXPECT_TRUE(QString::fromUtf8(read(rispostaSalva)).startsWith("Pagina:;Vapore e acqua\r\n"));
    ASSERT_EQ(messages->shown().size(), 1);

    // The page view of page 2 keeps its rows when a schedule fills the table for page 1, and its
    // refresh goes on over its own tags.
    sim().setValue("Impianto.Portate.Vapore", OpcVariant::r8(30.0));
    sql("DELETE FROM Schedule");
    schedule(3, 1, 1, 10, 21);
    clock->advanceTo(at("2026-03-10 10:21:03"));
    // The schedule filled the page table for page 1, yet the open view keeps page 2's rows and
    // refreshes them with the new value.
    EXPECT_EQ(shellState().risultatiPagina.ID_Pagina, 1);
    ASSERT_TRUE(vistaPagina());
    EXPECT_EQ(str(colonna(vistaPagina(), 1)), str(QStringList({"PortataVapore", "PortataAcqua"})));
    EXPECT_EQ(vistaPagina()->DataOra(), clock.now());
    EXPECT_EQ(vistaPagina()->model()->testo(0, frmTotali::ColonnaValore).toStdString(), "30,00");

    // The monthly view of page 2 stays on its page although a schedule filled the monthly table
    // for page 1 meanwhile; the toolbar then prints and exports page 2.
    main->SelezionaNodo("PagM2", false);
    ASSERT_TRUE(vistaMensile());
    EXPECT_EQ(str(colonna(vistaMensile(), 1)), str(QStringList({"PortataVapore", "PortataAcqua"})));
    sql("DELETE FROM Schedule");
    // A monthly export of page 1 fills the monthly table while the monthly view of page 2 is open.
    schedule(4, 1, 1, 10, 22);
    clock->advanceTo(at("2026-03-10 10:22:01"));
    EXPECT_EQ(shellState().risultatiMensili.ID_Pagina, 1);
    EXPECT_EQ(str(colonna(vistaMensile(), 1)), str(QStringList({"PortataVapore", "PortataAcqua"})));
    rispostaSalva = inConfig("mensile da barra.csv");
    main->tbButton("file")->trigger();
    const QString m = QString::fromUtf8(read(rispostaSalva));
    EXPECT_TRUE(m.startsWith("Report:;Vapore e acqua\r\n")) << m.toStdString();
    EXPECT_TRUE(m.contains("\r\nPortataVapore;") && !m.contains("PotenzaAttiva")) << m.toStdString();
    main->tbButton("report")->trigger();
    t = pdfText(stampato);
    EXPECT_TRUE(t.contains("Report: Vapore e acqua") && t.contains("PortataVapore") && !t.contains("PotenzaAttiva"))
        << t.toStdString();
}

// Locales that name no language ("C", "POSIX", "C.UTF-8") become Italian; any other locale keeps
// its own language. German writes "10.26" where the others write "10/26".
TEST(LocaleProgramma, ItalianWhereTheSystemNamesNoLocaleElseTheSystems) {
    struct Caso {
        const char* sistema;
        QLocale::Language lingua;
        const char* mese;          // the month header of the monthly view, "mm/yy"
        const char* meseEsteso;    // the month of the monthly export, "Mmmm yyyy"
    };
    const Caso casi[] = {
        {"C", QLocale::Italian, "10/26", "ottobre 2026"},
        {"POSIX", QLocale::Italian, "10/26", "ottobre 2026"},
        {"C.UTF-8", QLocale::Italian, "10/26", "ottobre 2026"},
        {"it_IT", QLocale::Italian, "10/26", "ottobre 2026"},
        {"en_US", QLocale::English, "10/26", "October 2026"},
        {"en_GB", QLocale::English, "10/26", "October 2026"},
        {"de_DE", QLocale::German, "10.26", "Oktober 2026"},
    };
    const QLocale saved;
    const QDateTime d(QDate(2026, 10, 14), QTime(8, 0));
    for (const Caso& c : casi) {
        const QLocale programma = localeProgramma(QLocale(QString::fromLatin1(c.sistema)));
        EXPECT_EQ(programma.language(), c.lingua) << c.sistema;
        // Formatting follows the default locale, so each case sets it before checking; the saved
        // locale is restored at the end.
        QLocale::setDefault(programma);
        EXPECT_EQ(FormatoData(d, "mm/yy"), QString::fromLatin1(c.mese)) << c.sistema;
        EXPECT_EQ(FormatoMeseAnno(d, false), QString::fromLatin1(c.meseEsteso)) << c.sistema;
    }
    // The C locale is mapped to Italy as its territory, not only to the Italian language.
    EXPECT_EQ(localeProgramma(QLocale::c()).territory(), QLocale::Italy);
    QLocale::setDefault(saved);
}

TEST_F(Totali, OnASystemWithoutLocaleTheTablesAndTheStatusBarAreItalianToo) {
    // What the start-up sets on a machine left at the C locale.
    QLocale::setDefault(localeProgramma(QLocale::c()));
    open();
    main->SelezionaNodo("Pag1", false);
    frmTotali* v = vistaPagina();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->findChild<QLabel*>("lblData")->text(), QString::fromUtf8("martedì, 10 marzo 2026"));
    const QRegularExpression italiano("^-?\\d+,\\d\\d$");
    // Columns 6 to 10 (totals and hours) must show a decimal comma and two decimals.
    for (int c = 6; c <= 10; ++c)
        for (const QString& t : colonna(v, c)) EXPECT_TRUE(italiano.match(t).hasMatch()) << c << ": " << t.toStdString();
    // The status bar shows the date as day/month/two-digit year.
    EXPECT_EQ(main->findChild<QLabel*>("Panel3")->text(), "10/03/26");
}

TEST_F(Totali, PageViewShowsTheTableAndRefreshesValuesWithStateColours) {
    open();
    clock->advanceTo(at("2026-03-10 10:20:20"));
    main->SelezionaNodo("Pag1", false);
    frmTotali* v = vistaPagina();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->windowTitle(), " Totalizzazione");
    EXPECT_EQ(v->findChild<QLabel*>("lblTitolo")->text(), "Consumi energetici");
    EXPECT_EQ(v->findChild<QLabel*>("lblData")->text(), QString::fromUtf8("martedì, 10 marzo 2026"));
    EXPECT_EQ(v->findChild<QLabel*>("lblGiorniTotali")->text(), "9,43");
    EXPECT_EQ(v->Chiave(), "Pag1");
    QStringList headers;
    for (int c = 0; c < v->model()->columnCount(); ++c) headers << v->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(str(headers), str(QStringList({"", "Nome Tag", "Desc.", "U/M", "Valore", "U/M", "Tot.", "Tempo Tot (h)",
                                    "Fuori Linea (h)", "F. Range Inf (h)", "F. Range Sup (h)"})));
    // Tag names are left-aligned and values right-aligned.
    EXPECT_EQ(v->model()->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);
    EXPECT_EQ(v->model()->headerData(4, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(str(colonna(v, 1)), str(QStringList({"PotenzaAttiva", "PortataGas", "PotenzaTotale"})));

    auto colore = [v](int row) { return v->model()->sfondo(row, frmTotali::ColonnaValore).name().toStdString(); };
    const std::string bianco = "#ffffff", ciano = "#00ffff", rosso = "#ff0000", giallo = "#ffff00";
    EXPECT_EQ(colore(0), bianco);
    const QString valore = v->model()->testo(0, 4);
    // The value cell shows K6's Valore_K with two decimals in the current locale.
    EXPECT_EQ(valore, QLocale().toString(oTags().find("K6")->Valore_K(), 'f', 2));

    // Each state, seen at the refresh of the next second.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::string row0, row1, row2;
    };
    Tag* attiva = oTags().find("K6");
    Tag* totale = oTags().find("K7");
    // White is normal, cyan disabled, red out of line and yellow above range, each checked on all
    // three rows after every step.
    const Step steps[] = {
        {"disabled", [&] { attiva->setEnable(false); totale->setEnable(false); }, ciano, bianco, bianco},
        {"enabled again", [&] { attiva->setEnable(true); totale->setEnable(true); }, bianco, bianco, bianco},
        {"compensation tag out of line",
         [&] { sim().setQuality("Impianto.Temperature.Mandata", 0); }, bianco, rosso, rosso},
        {"above range; out of line and above range",
         [&] {
             sim().setValue("Impianto.Energia.PotenzaAttiva", OpcVariant::r8(5000.0));
             sim().setValue("Impianto.Portate.Gas", OpcVariant::r8(5000.0));
         },
         giallo, rosso, rosso},
        {"back to normal",
         [&] {
             sim().clearOverrides("Impianto.Temperature.Mandata");
             sim().clearOverrides("Impianto.Energia.PotenzaAttiva");
             sim().clearOverrides("Impianto.Portate.Gas");
         },
         bianco, bianco, bianco},
    };
    QDateTime t = clock.now();
    for (const Step& s : steps) {
        s.act();
        // Three seconds per step are enough for a refresh to show the new state before the colours
        // are read.
        t = t.addSecs(3);
        clock->advanceTo(t);
        EXPECT_EQ(colore(0), s.row0) << s.what;
        EXPECT_EQ(colore(1), s.row1) << s.what;
        EXPECT_EQ(colore(2), s.row2) << s.what;
        // Each timer refresh moves the view's moment to the clock's time.
        EXPECT_EQ(v->DataOra(), clock.now()) << "the timer's refresh moves the moment";
    }
    EXPECT_EQ(v->findChild<QLabel*>("lblOra")->text(), clock.now().toString("HH:mm:ss"));
    EXPECT_TRUE(messages->shown().isEmpty()) << messages->texts().join("\n").toStdString();
}

TEST_F(Totali, MonthlyViewNamesThePastMonthsAndDoubleClickOpensTheTag) {
    open();
    main->SelezionaNodo("PagM1", false);
    frmTotaliMensili* v = vistaMensile();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->findChild<QLabel*>("lblTitolo")->text(), "Consumi energetici");
    EXPECT_EQ(v->findChild<QLabel*>("lblOra")->text(), "10:20");
    EXPECT_EQ(v->findChild<QLabel*>("lblOreTotali")->text(), "9,43");
    QStringList headers;
    for (int c = 0; c < v->model()->columnCount(); ++c) headers << v->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    // In March 2026 the month columns are January and February.
    EXPECT_EQ(str(headers), str(QStringList({"", "Nome Tag", "Desc.", "U/M", "01/26", "02/26", "Tot.", "Giorno Prec.", "Tempo Tot (h)",
                                    "Fuori Linea (h)", "F. Range Inf (h)", "F. Range Sup (h)"})));
    // Tot. shows Totalizzazione and Giorno Prec. shows GiornoPrec, although the table holds them the other way.
    righe("RisultatiMensili", {{"PotenzaAttiva", "d", "kWh", "1", "2", "giorno", "totale", "4", "5", "6", "7"}});
    // Refilled for 3 January 2004, the month headings become November and December 2003.
    v->AggiornaForm(at("2004-01-03 10:00:00"));
    EXPECT_EQ(v->model()->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), "11/03");
    EXPECT_EQ(v->model()->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), "12/03");
    EXPECT_EQ(v->model()->testo(0, 6), "totale");
    EXPECT_EQ(v->model()->testo(0, 7), "giorno");

    // Double-clicking row 0 opens the tag named in it (PotenzaAttiva, key K6). processEvents runs
    // pending events before the checks.
    v->fg_DblClick(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(main->tv()->currentItem()->data(0, Qt::UserRole).toString(), "K6");
    EXPECT_EQ(main->frmCorrente()->objectName(), "frmVisualizzaTag");

    main->SelezionaNodo("PagM1", false);
    righe("RisultatiMensili", {{"NessunTag", "d", "kWh", "1", "2", "3", "4", "5", "6", "7", "8"}});
    vistaMensile()->AggiornaForm(clock.now());
    vistaMensile()->fg_DblClick(0);
    QCoreApplication::processEvents();
    // A tag name that matches no tag leaves the monthly view in place.
    EXPECT_EQ(main->frmCorrente()->objectName(), "frmTotaliMensili") << "a name that matches no tag does nothing";
}

TEST_F(Totali, OpenViewsFillThemselvesAgainWhenADayAndAMonthEnd) {
    // The configuration is opened at 23:40 so that some of March is recorded before the view
    // opens.
    clock->advanceTo(at("2026-03-31 23:40:00"));
    open();
    clock->advanceTo(at("2026-03-31 23:53:00"));
    main->SelezionaNodo("Pag1", false);
    frmTotali* pagina = vistaPagina();
    ASSERT_TRUE(pagina);
    const QStringList marzo = colonna(pagina, 6);
    EXPECT_NE(marzo.first(), "0,00") << "thirteen minutes of March";
    clock->advanceTo(at("2026-03-31 23:59:50"));
    EXPECT_EQ(pagina->findChild<QLabel*>("lblData")->text(), QString::fromUtf8("martedì, 31 marzo 2026"));
    // At 23:59:50 the view still shows the state of 23:53: 30 days plus 23.88/24 ≈ 31,00.
    EXPECT_EQ(pagina->findChild<QLabel*>("lblGiorniTotali")->text(), "31,00") << "as at 23:53";
    EXPECT_EQ(colonna(pagina, 6), marzo);
    // A custom width, checked after the midnight refill.
    pagina->grid()->setColumnWidth(2, 210);

    // The tags roll their totals over with the period that ends at midnight; the view follows
    // once the new day has begun.
    clock->advanceTo(at("2026-04-01 00:00:20"));
    ASSERT_EQ(vistaPagina(), pagina);
    EXPECT_EQ(pagina->findChild<QLabel*>("lblData")->text(), QString::fromUtf8("mercoledì, 01 aprile 2026"));
    EXPECT_EQ(pagina->findChild<QLabel*>("lblGiorniTotali")->text(), "0,00");
    EXPECT_EQ(str(colonna(pagina, 6)), str(QStringList(marzo.size(), "0,00"))) << "a new month";
    EXPECT_EQ(str(colonna(pagina, 7)), str(QStringList(marzo.size(), "0,00")));
    EXPECT_EQ(shellState().risultatiPagina.Adesso.date(), QDate(2026, 4, 1));
    EXPECT_EQ(pagina->grid()->columnWidth(2), 210) << "the layout stays as the user left it";

    // The monthly view, opened on the last evening of April: the months move on by one.
    main->ChiudiConfigurazione();
    clock->advanceTo(at("2026-04-30 23:40:00"));
    open();
    clock->advanceTo(at("2026-04-30 23:58:00"));
    main->SelezionaNodo("PagM1", false);
    frmTotaliMensili* mensile = vistaMensile();
    ASSERT_TRUE(mensile);
    auto intestazioni = [mensile] {
        return QStringList{mensile->model()->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(),
                           mensile->model()->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString()};
    };
    EXPECT_EQ(str(intestazioni()), str(QStringList({"02/26", "03/26"})));
    const QStringList totaliMarzo = colonna(mensile, 5);
    EXPECT_NE(totaliMarzo.first(), "0,00");
    clock->advanceTo(at("2026-05-01 00:00:20"));
    ASSERT_EQ(vistaMensile(), mensile);
    EXPECT_EQ(mensile->findChild<QLabel*>("lblData")->text(), QString::fromUtf8("venerdì, 01 maggio 2026"));
    EXPECT_EQ(mensile->findChild<QLabel*>("lblOra")->text(), "00:00");
    EXPECT_EQ(str(intestazioni()), str(QStringList({"03/26", "04/26"})));
    // After the turn of the month, the old second month column (March) becomes the first.
    EXPECT_EQ(str(colonna(mensile, 4)), str(totaliMarzo)) << "March is the month two back";
    EXPECT_NE(colonna(mensile, 5).first(), "0,00") << "April's last twenty minutes";
    // Until 1 May is recorded, "Giorno Prec." holds the same values as April's column.
    EXPECT_EQ(colonna(mensile, 7), colonna(mensile, 5)) << "the day before is all of April that was recorded";
    EXPECT_EQ(str(colonna(mensile, 6)), str(QStringList(totaliMarzo.size(), "0,00")));
    EXPECT_EQ(shellState().risultatiMensili.Adesso.date(), QDate(2026, 5, 1));
    EXPECT_TRUE(messages->shown().isEmpty()) << messages->texts().join("\n").toStdString();
}

TEST_F(Totali, ColumnWidthsAndRowHeightAreKeptInTheConfigurationFile) {
    open();
    const QString qvd = shellState().FileConfigurazione;
    // Widths are stored in twips, 15 per pixel: 750 twips is 50 px, 1500 is 100 px, and a row
    // height of 450 is 30 px.
    writeKey(qvd, "frmTotali", "ColWidth3", "750");
    writeKey(qvd, "frmTotali", "ColWidth10", "3000");
    writeKey(qvd, "frmTotali", "RowHeight", "450");
    main->SelezionaNodo("Pag1", false);
    QTableView* fg = vistaPagina()->grid();
    EXPECT_EQ(fg->columnWidth(3), 50);
    EXPECT_EQ(fg->columnWidth(1), 100) << "default 1500 twips";
    EXPECT_GE(fg->columnWidth(2), static_cast<QAbstractItemView*>(fg)->sizeHintForColumn(2))
        << "no width stored yet: the descriptions show whole";
    // Column 10 is never kept: it starts wide enough for its heading and cells, at least 1500 twips.
    const int proprio = std::max({100, fg->horizontalHeader()->sectionSizeHint(10),
                                  static_cast<QAbstractItemView*>(fg)->sizeHintForColumn(10)});
    EXPECT_GT(proprio, 100) << "a heading wider than the default";
    EXPECT_EQ(fg->columnWidth(10), proprio);
    EXPECT_EQ(fg->verticalHeader()->defaultSectionSize(), 30);

    fg->setColumnWidth(2, 200);
    fg->setColumnWidth(10, 222);
    // Deactivating the view stores widths in twips: 200 px becomes 3000. The stored ColWidth10
    // keeps the 3000 written by the test.
    vistaPagina()->Form_Deactivate();
    EXPECT_EQ(readKey(qvd, "frmTotali", "ColWidth2"), "3000");
    EXPECT_EQ(readKey(qvd, "frmTotali", "ColWidth0"), "1500");
    EXPECT_EQ(readKey(qvd, "frmTotali", "ColWidth10"), "3000") << "never written";
    EXPECT_EQ(readKey(qvd, "frmTotali", "RowHeight"), "450");

    // A width changed by the user is kept also when the next selection replaces the view.
    fg->horizontalHeader()->resizeSection(5, 120);
    main->SelezionaNodo("Pag2", false);
    fg = vistaPagina()->grid();
    EXPECT_EQ(fg->columnWidth(2), 200);
    EXPECT_EQ(fg->columnWidth(5), 120);
    EXPECT_EQ(fg->columnWidth(10), proprio);

    // Focus leaving the view for the tree is a deactivation.
    main->show();
    main->activateWindow();
    QApplication::setActiveWindow(main.get());
    fg->setFocus();
    fg->setColumnWidth(7, 77);
    main->tv()->setFocus();
    // 77 px is stored as 77 × 15 = 1155 twips.
    EXPECT_EQ(readKey(qvd, "frmTotali", "ColWidth7"), QString::number(77 * 15).toStdString().c_str());

    main->SelezionaNodo("PagM2", false);
    // The monthly view stores its widths in its own section. Column 11 exists only in its twelve
    // columns: 90 px is 1350 twips.
    vistaMensile()->grid()->setColumnWidth(11, 90);
    vistaMensile()->Form_Deactivate();
    EXPECT_EQ(readKey(qvd, "frmTotaliMensili", "ColWidth11"), "1350");
    EXPECT_EQ(readKey(qvd, "frmTotali", "ColWidth11"), "<none>");
}
