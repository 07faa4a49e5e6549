#pragma once
// The data component DE: the connections Configurazione (Configurazione.mdb) and Dati (Dati.mdb)
// and the 31 named commands, each with its one shared recordset rs<command>. The connections open
// on first use of a command, both in write-ahead-log mode with synchronous=NORMAL. Set the two
// files before the first use.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>

#include "Command.h"
#include "Connection.h"
#include "Recordset.h"

class DataEnvironment {
public:
    DataEnvironment();
    ~DataEnvironment();
    DataEnvironment(const DataEnvironment&) = delete;
    DataEnvironment& operator=(const DataEnvironment&) = delete;

    Connection& Configurazione() { return configurazione_; }
    Connection& Dati() { return dati_; }
    // Closes every recordset (discarding pending edits), then both connections.
    void Close();

    // A command or its recordset by the command's name (without regard to case); an unknown name
    // fails with DbError::ItemNotFound.
    Command& command(const QString& name);
    Recordset& recordset(const QString& commandName);
    QStringList commandNames() const;

    // The commands with parameters (positional; numbers, text or QDateTime). Each opens its
    // recordset anew, except DeleteTagTot, which returns no rows. qryTotMensili takes the month's
    // first day as a date or as its text (locale short form or ISO).
    void NomeTagPagina(const QVariant& ID_Pagina);
    void TagVir(const QVariant& ID_Tag);
    void qryTotMensili(const QVariant& Tag, const QVariant& Data);
    void DeleteTagTot(const QVariant& Tag);
    void ScheduleFrequenza();

    Recordset& rsCategorie() { return rs("Categorie"); }
    Recordset& rsCategorieOrdinate() { return rs("CategorieOrdinate"); }
    Recordset& rsTag() { return rs("Tag"); }
    Recordset& rsTagsTesto() { return rs("TagsTesto"); }
    Recordset& rsPeriodoCampionamento() { return rs("PeriodoCampionamento"); }
    Recordset& rsPeriodoTotalizzazione() { return rs("PeriodoTotalizzazione"); }
    Recordset& rsUdM() { return rs("UdM"); }
    Recordset& rsUdMTot() { return rs("UdMTot"); }
    Recordset& rsFattoriUdM() { return rs("FattoriUdM"); }
    Recordset& rsCompensazione() { return rs("Compensazione"); }
    Recordset& rsPagineVisualizzazione() { return rs("PagineVisualizzazione"); }
    Recordset& rsTagPagine() { return rs("TagPagine"); }
    Recordset& rsNomeTagPagina() { return rs("NomeTagPagina"); }
    Recordset& rsRisultatiPagina() { return rs("RisultatiPagina"); }
    Recordset& rsRisultatiMensili() { return rs("RisultatiMensili"); }
    Recordset& rsTagVir() { return rs("TagVir"); }
    Recordset& rsTagNonVirtuali() { return rs("TagNonVirtuali"); }
    Recordset& rsParTagVirtuali() { return rs("ParTagVirtuali"); }
    Recordset& rsTotalizzazioni() { return rs("Totalizzazioni"); }
    Recordset& rsLeggiTotalizz() { return rs("LeggiTotalizz"); }
    Recordset& rsSommaTotalizz() { return rs("SommaTotalizz"); }
    Recordset& rsPassword() { return rs("Password"); }
    Recordset& rsSchedule() { return rs("Schedule"); }
    Recordset& rsScheduleAzioni() { return rs("ScheduleAzioni"); }
    Recordset& rsScheduleFrequenza() { return rs("ScheduleFrequenza"); }
    Recordset& rsqrySchedule() { return rs("qrySchedule"); }
    Recordset& rsIntervalliGrafico() { return rs("IntervalliGrafico"); }
    Recordset& rsTotMensili() { return rs("TotMensili"); }
    Recordset& rsqryTotMensili() { return rs("qryTotMensili"); }
    Recordset& rsDeleteTagTot() { return rs("DeleteTagTot"); }
    Recordset& rsPeriodoTot() { return rs("PeriodoTot"); }

private:
    Recordset& rs(const char* name);
    void add(const char* name, Connection& connection, SourceKind kind, const char* source, LockType lock,
             int parameterCount = 0, bool returnsRows = true);

    Connection configurazione_;
    Connection dati_;
    std::map<QString, std::unique_ptr<Command>> commands_;  // key: lower-case name
};
