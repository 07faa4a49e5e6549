#pragma once
// Report output of a display page: filling the report tables, the two text exports and the two
// printed reports, printed with the print dialog or unattended.
#include <QDateTime>
#include <QString>

class QWidget;
class frmMain;
class Report;
struct ReportData;

// CompilaRisultatiPagina / CompilaRisultatiMensili, remembering which page and moment the table
// then holds (ShellState::risultatiPagina / risultatiMensili).
void CompilaReportPagina(qint32 ID_Pagina, const QDateTime& Adesso);
void CompilaReportMensile(qint32 ID_Pagina, const QDateTime& Adesso);

// The page export and the monthly export of the page named NomePagina at D, from the current rows
// of RisultatiPagina / RisultatiMensili. An empty NomeFile asks for the file with the save dialog
// and confirms at the end; a given one is written without a word. True when the file was written.
// A cancelled dialog or a table without rows ends silently with false; a file that cannot be
// written is said (at once in a box after the dialog, after the current event for a given name,
// which comes from an unattended action) and an existing file is left as it was. A field holding
// ";", a double quote or a line break is written between double quotes, inner quotes doubled.
bool EsportaPaginaCSV(const QDateTime& D, const QString& NomePagina, const QString& NomeFile);
bool EsportaReportMensileCSV(const QDateTime& D, const QString& NomePagina, const QString& NomeFile);

// The rows of a report table of DE, for the report renderer.
ReportData LeggiRisultati(const QString& tabella);
// rptTotali set up for the page named NomePagina at D from the current RisultatiPagina.
void PreparaReportPagina(const QString& NomePagina, const QDateTime& D);
// rptTotaliM set up for the page named NomePagina at D from the current RisultatiMensili.
void StampaReportMensile(const QString& NomePagina, const QDateTime& D);

// Prints every page after the print dialog; false when cancelled or the printer failed (then said
// in a message box). Without a printer the dialog proposes the PDF file pdfFile, and where the
// report was saved is said in the status bar.
bool StampaConDialogo(Report& report, const QString& pdfFile);
// Prints every page on the default printer without a dialog. Without a printer, or when it fails,
// writes the report as the PDF file pdfFile instead and says where in the status bar; a PDF that
// cannot be written is also said in a box shown after the current event. Returns the PDF written,
// or an empty text (printed, or nothing could be written).
QString StampaSenzaDialogo(Report& report, const QString& pdfFile);

// The program's main window (none in a test that made none).
frmMain* finestraPrincipale();

// A file of the configuration folder named prefisso & Nome & " yyyy-mm-dd hh.mm" & estensione.
// Separators in the page name become "_" so that the file always stays in the folder, and a page
// name too long for a file name is cut short.
QString NomeFileConfigurazione(const QString& prefisso, const QString& Nome, const QDateTime& D,
                               const QString& estensione);

// Dates as the exports and the views show them, in the locale's words and separators.
QString FormatoMeseAnno(const QDateTime& d, bool abbreviato);  // "Mmmm yyyy" or "mmm yyyy"
QString FormatoData(const QDateTime& d, const QString& formato);  // "dd/mm/yyyy", "mm/yy" ("/" the locale's)
