/*
 * Builds the data component: two connections, one per file, and a map of named commands keyed by
 * lower-case name, each owning the recordset its accessor returns. command() finds a command in
 * any case and fails for an unknown name, while rs() serves the accessors' fixed names. The
 * wrappers for commands with parameters pass their positional values, and qryTotMensili first
 * turns a month written as text into a date. Close shuts every recordset before the connections.
 */
#include "DataEnvironment.h"

#include <QDateTime>
#include <QLocale>

#include "AppError.h"
#include "DbError.h"

DataEnvironment::DataEnvironment() {
    // Both files in write-ahead-log mode: a reader elsewhere never blocks the program's writes,
    // and the per-period updates of the running totals (one commit per tag) need no flush each.
    configurazione_.setWriteAheadLog(true);
    dati_.setWriteAheadLog(true);

    using K = SourceKind;
    const LockType opt = LockType::Optimistic;
    const LockType ro = LockType::ReadOnly;
    // c is the configuration connection; only the last four commands, from TotMensili on, run on
    // dati_.
    Connection& c = configurazione_;

    add("Categorie", c, K::Table, "Categorie", opt);
    add("CategorieOrdinate", c, K::Query, "CategorieOrdinate", opt);
    add("Tag", c, K::Table, "Tag", opt);
    add("TagsTesto", c, K::Query, "TagsTesto", ro);
    add("PeriodoCampionamento", c, K::Table, "PeriodoCampionamento", ro);
    add("PeriodoTotalizzazione", c, K::Table, "PeriodoTotalizzazione", ro);
    add("UdM", c, K::Table, "UdM", opt);
    add("UdMTot", c, K::Table, "UdMTot", opt);
    add("FattoriUdM", c, K::Table, "FattoriUdM", ro);
    add("Compensazione", c, K::Table, "Compensazione", opt);
    add("PagineVisualizzazione", c, K::Table, "PagineVisualizzazione", opt);
    add("TagPagine", c, K::Table, "TagPagine", opt);
    // One positional parameter, the page's ID_Pagina, bound by NomeTagPagina().
    add("NomeTagPagina", c, K::Sql,
        "SELECT Tag.ID_Tag, Tag.Nome, Tag.Descrizione, UdM.UdM, UdMTot.UdM AS UdMTot "
        "FROM Tag, TagPagine, PagineVisualizzazione, UdM, UdMTot "
        "WHERE Tag.ID_Tag = TagPagine.ID_Tag AND TagPagine.ID_Pagina = PagineVisualizzazione.ID_Pagina "
        "AND Tag.ID_UdM = UdM.ID_UdM AND Tag.ID_UdMTot = UdMTot.ID_UdM "
        "AND (PagineVisualizzazione.ID_Pagina = ?) ORDER BY TagPagine.Ordine",
        ro, 1);
    add("RisultatiPagina", c, K::Table, "RisultatiPagina", opt);
    add("RisultatiMensili", c, K::Table, "RisultatiMensili", opt);
    add("TagVir", c, K::Sql,
        "SELECT ParTagVirtuali.*, Tag.Nome AS NomeTag FROM ParTagVirtuali, Tag "
        "WHERE ParTagVirtuali.ID_TagPar = Tag.ID_Tag AND (ParTagVirtuali.ID_Tag = ?) "
        "ORDER BY ParTagVirtuali.Numero",
        ro, 1);
    add("TagNonVirtuali", c, K::Query, "TagNonVirtuali", ro);
    add("ParTagVirtuali", c, K::Table, "ParTagVirtuali", opt);
    add("Totalizzazioni", c, K::Table, "Totalizzazioni", opt);
    // LeggiTotalizz and SommaTotalizz read the same table as Totalizzazioni through recordsets of
    // their own, so each keeps its own rows and position; LeggiTotalizz cannot write.
    add("LeggiTotalizz", c, K::Table, "Totalizzazioni", ro);
    add("SommaTotalizz", c, K::Table, "Totalizzazioni", opt);
    add("Password", c, K::Table, "Password", opt);
    add("Schedule", c, K::Table, "Schedule", opt);
    add("ScheduleAzioni", c, K::Table, "ScheduleAzioni", ro);
    add("ScheduleFrequenza", c, K::Sql,
        "SELECT ID_Frequenza, Frequenza FROM ScheduleFrequenza ORDER BY ID_Frequenza", ro);
    add("qrySchedule", c, K::Query, "qrySchedule", ro);
    add("IntervalliGrafico", c, K::Table, "IntervalliGrafico", ro);
    add("TotMensili", dati_, K::Table, "TotMensili", opt);
    add("qryTotMensili", dati_, K::Sql, "SELECT TotMensili.* FROM TotMensili WHERE (Tag = ?) AND (Data = ?)",
        ro, 2);
    // returnsRows is false, so Execute runs the DELETE on the connection directly; the read-only
    // lock only concerns its recordset, which Execute never opens.
    add("DeleteTagTot", dati_, K::Sql, "DELETE FROM TotMensili WHERE (Tag = ?)", ro, 1, false);
    add("PeriodoTot", dati_, K::Table, "PeriodoTot", ro);
}

DataEnvironment::~DataEnvironment() { Close(); }

void DataEnvironment::add(const char* name, Connection& connection, SourceKind kind, const char* source,
                          LockType lock, int parameterCount, bool returnsRows) {
    // The name keeps its case for Name() and error texts; the lower-case key lets command() match
    // a name written in any case.
    const QString n = QString::fromLatin1(name);
    commands_.emplace(n.toLower(), std::make_unique<Command>(n, connection, kind, QString::fromLatin1(source),
                                                             lock, parameterCount, returnsRows));
}

void DataEnvironment::Close() {
    // Recordsets are closed first, dropping their rows and any edit in progress; then each
    // connection that is open.
    for (auto& [key, command] : commands_) command->recordset().Close();
    if (configurazione_.isOpen()) configurazione_.Close();
    if (dati_.isOpen()) dati_.Close();
}

Command& DataEnvironment::command(const QString& name) {
    auto it = commands_.find(name.toLower());
    if (it == commands_.end())
        throw AppError(DbError::ItemNotFound, QStringLiteral("Comando '%1' inesistente.").arg(name));
    return *it->second;
}

Recordset& DataEnvironment::recordset(const QString& commandName) { return command(commandName).recordset(); }

Recordset& DataEnvironment::rs(const char* name) {
    // map::at throws std::out_of_range, not AppError, for an unknown name; only the accessors'
    // fixed names reach here.
    return commands_.at(QString::fromLatin1(name).toLower())->recordset();
}

QStringList DataEnvironment::commandNames() const {
    QStringList names;
    // Names come in the map's order, sorted by their lower-case keys, not in the order they were
    // added.
    for (const auto& [key, command] : commands_) names << command->Name();
    return names;
}

void DataEnvironment::NomeTagPagina(const QVariant& ID_Pagina) {
    command("NomeTagPagina").Execute({ID_Pagina});
}
void DataEnvironment::TagVir(const QVariant& ID_Tag) { command("TagVir").Execute({ID_Tag}); }
void DataEnvironment::qryTotMensili(const QVariant& Tag, const QVariant& Data) {
    // The month may come as a date or as its text in the locale's short date form; the rows store
    // ISO text, so text is read as a date first.
    QVariant month = Data;
    if (Data.typeId() == QMetaType::QString) {
        const QString text = Data.toString().trimmed();
        const QLocale locale;  // the system's, unless the program set another
        const QString format = locale.dateFormat(QLocale::ShortFormat);
        QDate date = locale.toDate(text, format);
        // Qt reads a two-digit year into 1900-1999; below 1930 it is moved a century on, so a year
        // read as 1925 becomes 2025 while one read as 1945 stays.
        if (date.isValid() && !format.contains(QLatin1String("yyyy")) && date.year() < 1930)
            date = date.addYears(100);  // two-digit years 00-29 are this century's
        // A text with a four-digit year that the two-digit format refused is read again with yyyy
        // in place of yy.
        if (!date.isValid() && !format.contains(QLatin1String("yyyy")))
            date = locale.toDate(text, QString(format).replace(QLatin1String("yy"), QLatin1String("yyyy")));
        // Last, the first ten characters as an ISO date, which also accepts ISO text followed by a
        // time.
        if (!date.isValid()) date = QDate::fromString(text.left(10), Qt::ISODate);
        // The month goes to the query as a QDateTime at midnight; text that no form reads is
        // passed on unchanged.
        if (date.isValid()) month = QDateTime(date, QTime(0, 0));
    }
    command("qryTotMensili").Execute({Tag, month});
}
void DataEnvironment::DeleteTagTot(const QVariant& Tag) { command("DeleteTagTot").Execute({Tag}); }
void DataEnvironment::ScheduleFrequenza() { command("ScheduleFrequenza").Execute(); }
