/*
 * Provides the shell's report services. It fills the page and monthly result tables, exports them
 * to semicolon-separated text files, reads them into printed reports, and prints with or without a
 * dialog, falling back to a PDF file. Choosing a file, showing a status message, finding the
 * default printer and showing the print dialog each first check a hook in
 * shellState().serviziReport; the Qt dialogs and the main window are used only when the hook is
 * empty. An export with no file name is interactive: it asks for a name and reports with message
 * boxes. An export given a name reports failures later, without waiting.
 * shellState().risultatiPagina and risultatiMensili record the page and moment each table was last
 * filled for.
 */
#include "modReport.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStatusBar>
#include <QStringEncoder>

#include "AppError.h"
#include "DataStore.h"
#include "MessageService.h"
#include "Report.h"
#include "ShellState.h"
#include "TimerService.h"
#include "frmMain.h"
#include "MainWindowLink.h"
#include "modADODB.h"
#include "modFunzioniData.h"
#include "modPagine.h"
#include "rptTotali.h"

namespace {

// Used both for the line ends of exported files and for the blank lines inside message texts.
const QString CRLF = QStringLiteral("\r\n");


QString chiediFile(const QString& proposta) {
    ServiziReport& s = shellState().serviziReport;
    // The hook gets the proposed name and its answer is used as is; an empty answer cancels the
    // export.
    if (s.fileDaSalvare) return s.fileDaSalvare(proposta);
    QFileDialog dlg(finestraPrincipale(), QStringLiteral("Salva Report su File"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilter(QStringLiteral("File CSV (*.CSV *.csv)"));
    // The proposed name is placed in the configuration folder. Closing the dialog without a
    // selection returns empty, like a cancel.
    dlg.selectFile(QDir(shellState().configurationFolder()).filePath(proposta));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().first();
}

void messaggioStato(const QString& testo) {
    ServiziReport& s = shellState().serviziReport;
    if (s.messaggioStato) {
        s.messaggioStato(testo);
        return;
    }
    // The message stays for 60000 ms. Nothing is shown when there is no main window.
    if (frmMain* main = finestraPrincipale()) main->statusBar()->showMessage(testo, 60000);
}

// The default printer, set up for printing; null when the machine has none.
std::unique_ptr<QPrinter> stampantePredefinita() {
    ServiziReport& s = shellState().serviziReport;
    if (s.stampantePredefinita) return s.stampantePredefinita();
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) return nullptr;
    // The printer is the default device, at high resolution.
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

// The header lines common to both exports (line 2), D in the locale's long forms.
QString rigaData(const QDateTime& D) {
    // Gives, for example, "Data:;<long date>;Ora:;<long time>;Giorni Totali:;<days since month
    // start>", which is three label and value pairs split by semicolons.
    return QStringLiteral("Data:;") + reportLongDate(D) + QStringLiteral(";Ora:;") + reportLongTime(D) +
           QStringLiteral(";Giorni Totali:;") + FormatGiorni(SecondiDaInizioMese(D));
}

// Null database values become empty fields instead of whatever toString gives for them.
QString testo(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// A field of the text files: as it stands, or between double quotes with the inner ones doubled
// when it holds the separator, a double quote or a line break, so that it stays one column.
QString campo(const QString& v) {
    static const QRegularExpression speciali(QStringLiteral("[;\"\r\n]"));
    // A field like a"b;c is written as "a""b;c"; plain text passes through unchanged.
    if (!v.contains(speciali)) return v;
    QString quotato = v;
    quotato.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quotato + QLatin1Char('"');
}

QString riga(const QStringList& campi) {
    QStringList out;
    out.reserve(campi.size());
    for (const QString& c : campi) out << campo(c);
    // {"A", "x;y"} becomes A;"x;y".
    return out.join(QLatin1Char(';'));
}

// The longest file name, in bytes, that the usual file systems take (255), less the suffix of the
// temporary file an export is written to before it replaces the old one.
constexpr qsizetype LunghezzaMassimaNomeFile = 255 - 7;

// prefisso, the page name and resto as one file name: separators and control characters of the page
// name become "_", so that the file always stays in its folder, and the page name is cut short
// where the whole name would be longer than a file system takes.
QString nomeFileSicuro(const QString& prefisso, const QString& Nome, const QString& resto) {
    QString nome = Nome;
    for (QChar& c : nome)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20) c = QLatin1Char('_');
    // Lengths are measured as bytes in the file name encoding, because the limit is in bytes.
    const qsizetype fisso = QFile::encodeName(prefisso + resto).size();
    while (!nome.isEmpty() && fisso + QFile::encodeName(nome).size() > LunghezzaMassimaNomeFile)
        nome.chop(nome.size() > 1 && nome.back().isLowSurrogate() ? 2 : 1);
    return prefisso + nome + resto;
}

QString testoFileNonScritto(const QString& file) {
    return QStringLiteral("Impossibile scrivere il file:") + CRLF + CRLF + QDir::toNativeSeparators(file) +
           CRLF + CRLF + QStringLiteral("Controllare che la cartella esista e che si possa scrivere in essa.");
}

// A file that could not be written: a box for the user who asked for it, or one shown after the
// current event for an unattended action, which must not wait for anybody.
void segnalaFileNonScritto(const QString& file, bool interattivo) {
    if (interattivo)
        messageService().msgBox(testoFileNonScritto(file), MsgBox::Exclamation, programTitle());
    else
        reportLater(testoFileNonScritto(file), MsgBox::Exclamation, programTitle());
}

// Writes the lines, each ended by CR LF, in the system's encoding; the old file is replaced only
// when the new one is complete.
bool scriviFile(const QString& nomeFile, const QStringList& righe) {
    QSaveFile file(nomeFile);
    // If the file cannot be opened, nothing is written and the existing file stays.
    if (!file.open(QIODevice::WriteOnly)) return false;
    QStringEncoder encoder(QStringConverter::System);
    QString tutto;
    for (const QString& r : righe) tutto += r + CRLF;
    const QByteArray bytes = encoder.encode(tutto);
    // A short write cancels the save file, so the existing file is left untouched.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// The rows of a report table as [row][column] in the given column order; empty when the table
// has no rows or cannot be read.
QVector<QStringList> righeTabella(const QString& tabella, const QStringList& colonne) {
    QVector<QStringList> righe;
    Recordset& rs = DE().recordset(tabella);
    // The recordset opened here is closed on every way out, including errors that the catch below
    // rethrows.
    ApriRs(rs);
    try {
        if (rs.isOpen() && rs.RecordCount() > 0) {
            QVector<int> indici;
            for (const QString& c : colonne) {
                const int i = rs.FieldIndex(c);
                // A missing column aborts the read with AppError 3265. The recordset is closed and
                // the error reaches the caller.
                if (i < 0) throw AppError(3265, QStringLiteral("Elemento non trovato nell'insieme: ") + c);
                indici << i;
            }
            rs.MoveFirst();
            // GetRows returns the data column by column, so the row count comes from the first
            // column and cells are read as dati.at(column).at(row).
            const QVector<QVector<QVariant>> dati = rs.GetRows();
            const int n = dati.isEmpty() ? 0 : int(dati.first().size());
            righe.reserve(n);
            for (int r = 0; r < n; ++r) {
                QStringList riga;
                // The order of indici, which is the caller's column order, becomes the field order
                // of the line.
                for (int i : indici) riga << testo(dati.at(i).at(r));
                righe << riga;
            }
        }
    } catch (...) {
        ChiudiRs(rs);
        throw;
    }
    ChiudiRs(rs);
    return righe;
}

bool esporta(const QString& proposta, const QString& NomeFile, const QString& tabella, const QStringList& colonne,
             const QStringList& intestazione) {
    // An empty NomeFile is what makes the export interactive.
    const bool interattivo = NomeFile.isEmpty();
    QString file = NomeFile;
    if (interattivo) {
        file = chiediFile(proposta);
        if (file.isEmpty()) return false;
    }
    try {
        const QVector<QStringList> righe = righeTabella(tabella, colonne);
        // A table with no rows returns false without writing a file or showing any message.
        if (righe.isEmpty()) return false;  // nothing to read as a block: no file
        QStringList linee = intestazione;
        for (const QStringList& r : righe) linee << riga(r);
        if (!scriviFile(file, linee)) {
            segnalaFileNonScritto(file, interattivo);
            return false;
        }
    } catch (const AppError&) {
        // A read failure returns false with no message. Exceptions other than AppError pass on to
        // the caller.
        return false;
    }
    // Only an interactive export confirms success with a box.
    if (interattivo)
        messageService().msgBox(QStringLiteral("File: ") + CRLF + CRLF + QFileInfo(file).absoluteFilePath() + CRLF +
                                    CRLF + QStringLiteral("creato con successo."),
                                MsgBox::Information, programTitle());
    return true;
}

QChar separatoreData() {
    // The first character of the short date format that is not part of a field.
    for (const QChar c : QLocale().dateFormat(QLocale::ShortFormat))
        if (!c.isLetter() && c != QLatin1Char('\'')) return c;
    return QLatin1Char('/');
}

}  // namespace

frmMain* finestraPrincipale() {
    // The window recorded in the shell state is used first, then the link if it is an frmMain. The
    // result is null when neither exists.
    if (frmMain* main = shellState().mainWindow) return main;
    return dynamic_cast<frmMain*>(mainWindowLink());
}

void CompilaReportPagina(qint32 ID_Pagina, const QDateTime& Adesso) {
    // The record is cleared before filling, so if CompilaRisultatiPagina throws, no earlier page
    // is still claimed as filled. It is set only after success.
    shellState().risultatiPagina = {};
    CompilaRisultatiPagina(ID_Pagina, Adesso);
    shellState().risultatiPagina = {ID_Pagina, Adesso};
}

void CompilaReportMensile(qint32 ID_Pagina, const QDateTime& Adesso) {
    // This follows the same order as CompilaReportPagina, for the monthly table.
    shellState().risultatiMensili = {};
    CompilaRisultatiMensili(ID_Pagina, Adesso);
    shellState().risultatiMensili = {ID_Pagina, Adesso};
}

QString FormatoMeseAnno(const QDateTime& d, bool abbreviato) {
    const QLocale locale;
    // The year is padded to four digits, so year 987 becomes "0987".
    return locale.monthName(d.date().month(), abbreviato ? QLocale::ShortFormat : QLocale::LongFormat) +
           QLatin1Char(' ') + QStringLiteral("%1").arg(d.date().year(), 4, 10, QLatin1Char('0'));
}

QString FormatoData(const QDateTime& d, const QString& formato) {
    QString f = formato;
    // In Qt formats "mm" means minutes, so a month pattern such as "dd/mm/yyyy" is rewritten as
    // "dd/MM/yyyy" first. Every '/' in the result then becomes the locale's date separator.
    f.replace(QLatin1String("mm"), QLatin1String("MM"));
    QString out = d.date().toString(f);
    out.replace(QLatin1Char('/'), separatoreData());
    return out;
}

bool EsportaPaginaCSV(const QDateTime& D, const QString& NomePagina, const QString& NomeFile) {
    // The proposed name is "Pagina <page>.csv". The header is the page line, the date line, a
    // blank line and the column titles, which follow the same order as the field list.
    return esporta(nomeFileSicuro(QStringLiteral("Pagina "), NomePagina, QStringLiteral(".csv")), NomeFile,
                   QStringLiteral("RisultatiPagina"),
                   {QStringLiteral("Tag"), QStringLiteral("Descrizione"), QStringLiteral("UdM"), QStringLiteral("Valore"),
                    QStringLiteral("UdMTot"), QStringLiteral("Totalizzazione"), QStringLiteral("TempoTotale"),
                    QStringLiteral("TempoFL"), QStringLiteral("TempoFRInf"), QStringLiteral("TempoFRSup")},
                   {QStringLiteral("Pagina:;") + campo(NomePagina), rigaData(D), QString(),
                    QStringLiteral("Nome Tag;Descrizione;U/M. Val. Att.;Valore Attuale;U/M Tot.;Tot.;Tempo Totale;"
                                   "T. Fuori Linea;T. F.Range Inf; T. F.Range Sup")});
}

bool EsportaReportMensileCSV(const QDateTime& D, const QString& NomePagina, const QString& NomeFile) {
    // mese1 is the previous month and mese2 the one before. Their long names head the Mese2 and
    // Mese1 columns, in that order.
    const QDateTime mese1 = MetaMesePrec(D);
    const QDateTime mese2 = MetaMesePrec(mese1);
    return esporta(nomeFileSicuro(QStringLiteral("Report "), NomePagina, QStringLiteral(".csv")), NomeFile,
                   QStringLiteral("RisultatiMensili"),
                   {QStringLiteral("Tag"), QStringLiteral("Descrizione"), QStringLiteral("UdM"), QStringLiteral("Mese2"),
                    QStringLiteral("Mese1"), QStringLiteral("Totalizzazione"), QStringLiteral("GiornoPrec"),
                    QStringLiteral("TempoTotale"), QStringLiteral("TempoFL"), QStringLiteral("TempoFRInf"),
                    QStringLiteral("TempoFRSup")},
                   {QStringLiteral("Report:;") + campo(NomePagina), rigaData(D), QString(),
                    QStringLiteral("Nome Tag;Descrizione;Unità di Misura;") + FormatoMeseAnno(mese2, false) +
                        QLatin1Char(';') + FormatoMeseAnno(mese1, false) +
                        QStringLiteral(";Tot.;Giorno Precedente;Tempo Totale;T. Fuori Linea;T. F.Range Inf; T. F.Range Sup")});
}

ReportData LeggiRisultati(const QString& tabella) {
    ReportData data;
    Recordset& rs = DE().recordset(tabella);
    ApriRs(rs);
    try {
        if (rs.isOpen()) {
            // Unlike righeTabella, every column is read under its own name. The names are filled
            // even when the table has no rows.
            for (int c = 0; c < rs.FieldCount(); ++c) data.columns << rs.FieldName(c);
            if (rs.RecordCount() > 0) {
                rs.MoveFirst();
                const QVector<QVector<QVariant>> dati = rs.GetRows();
                const int n = dati.isEmpty() ? 0 : int(dati.first().size());
                data.rows.resize(n);
                for (int r = 0; r < n; ++r) {
                    // Turns GetRows' column-by-column data into one list per row.
                    data.rows[r].reserve(dati.size());
                    for (const auto& colonna : dati) data.rows[r] << colonna.at(r);
                }
            }
        }
    } catch (...) {
        ChiudiRs(rs);
        throw;
    }
    ChiudiRs(rs);
    return data;
}

void PreparaReportPagina(const QString& NomePagina, const QDateTime& D) {
    Report& r = rptTotali();
    r.setOrientation(QPageLayout::Landscape);
    r.setTitle(QStringLiteral("Pagina: ") + NomePagina);
    // The first two arguments name the report section and the label inside it.
    r.setCaption(QStringLiteral("ReportHeader"), QStringLiteral("lblGiorniTotali"), FormatGiorni(SecondiDaInizioMese(D)));
    r.setData(LeggiRisultati(QStringLiteral("RisultatiPagina")));
}

void StampaReportMensile(const QString& NomePagina, const QDateTime& D) {
    Report& r = rptTotaliM();
    r.setOrientation(QPageLayout::Landscape);
    r.setTitle(QStringLiteral("Report: ") + NomePagina);
    r.setCaption(QStringLiteral("ReportHeader"), QStringLiteral("lblGiorniTotali"), FormatGiorni(SecondiDaInizioMese(D)));
    // lblMese1 gets the previous month and lblMese2 the one before, both with short month names.
    r.setCaption(QStringLiteral("HeaderPagina"), QStringLiteral("lblMese1"), FormatoMeseAnno(MetaMesePrec(D), true));
    r.setCaption(QStringLiteral("HeaderPagina"), QStringLiteral("lblMese2"),
                 FormatoMeseAnno(MetaMesePrec(MetaMesePrec(D)), true));
    r.setCaption(QStringLiteral("HeaderPagina"), QStringLiteral("lblGiornoPrec"),
                 FormatoData(GiornoPrecedente(D), QStringLiteral("dd/mm/yyyy")));
    r.setData(LeggiRisultati(QStringLiteral("RisultatiMensili")));
}

bool StampaConDialogo(Report& report, const QString& pdfFile) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(report.Orientation());
    printer.setDocName(report.Title());
    ServiziReport& s = shellState().serviziReport;
    // Without a printer the dialog can only print to a file: it proposes the one the unattended
    // print would write, in the configuration folder.
    const bool senzaStampante = !stampantePredefinita();
    if (senzaStampante) printer.setOutputFileName(pdfFile);
    bool ok = false;
    if (s.dialogoStampa) {
        ok = s.dialogoStampa(printer);
    } else {
        QPrintDialog dlg(&printer, finestraPrincipale());
        dlg.setPrintRange(QAbstractPrintDialog::AllPages);
        ok = dlg.exec() == QDialog::Accepted;
    }
    if (!ok) return false;
    // Whatever range was chosen in the dialog, all pages are printed.
    printer.setPrintRange(QPrinter::AllPages);
    report.setPrintTime(timerService().localTime());
    // Counts as printing to a file only when the output is PDF and has a file name.
    const bool suFile = printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
    if (report.print(printer)) {
        // The status note is shown only when a file was printed because no printer exists.
        if (suFile && senzaStampante)
            messaggioStato(QStringLiteral("Nessuna stampante installata: report salvato in ") +
                           QDir::toNativeSeparators(printer.outputFileName()));
        return true;
    }
    // Both failure messages are modal boxes, because this path is always started by the user.
    if (suFile)
        segnalaFileNonScritto(printer.outputFileName(), true);
    else
        messageService().msgBox(QStringLiteral("Impossibile stampare il report."), MsgBox::Exclamation,
                                programTitle());
    return false;
}

QString StampaSenzaDialogo(Report& report, const QString& pdfFile) {
    // The print time is set before either the printer path or the PDF path.
    report.setPrintTime(timerService().localTime());
    std::unique_ptr<QPrinter> printer = stampantePredefinita();
    QString motivo = QStringLiteral("Nessuna stampante installata");
    if (printer) {
        printer->setDocName(report.Title());
        // A successful print to the printer returns an empty string.
        if (report.print(*printer)) return QString();
        motivo = QStringLiteral("Stampa non riuscita");
    }
    // The PDF is written both when there is no printer and when printing fails; motivo tells
    // which. Only a written PDF returns its path.
    if (report.printToPdf(pdfFile)) {
        messaggioStato(motivo + QStringLiteral(": report salvato in ") + QDir::toNativeSeparators(pdfFile));
        return pdfFile;
    }
    messaggioStato(motivo + QStringLiteral(": impossibile scrivere ") + QDir::toNativeSeparators(pdfFile));
    // This action is unattended, so the failure box is only queued.
    segnalaFileNonScritto(pdfFile, false);
    return QString();
}

QString NomeFileConfigurazione(const QString& prefisso, const QString& Nome, const QDateTime& D,
                               const QString& estensione) {
    // The configuration folder is joined directly, without an added separator. For example,
    // "Report ", "A/B", a moment and ".pdf" give "Report A_B <yyyy-MM-dd HH.mm>.pdf", with the
    // time written using a dot rather than a colon.
    return shellState().configurationFolder() +
           nomeFileSicuro(prefisso, Nome,
                          QLatin1Char(' ') + D.toString(QStringLiteral("yyyy-MM-dd HH.mm")) + estensione);
}
