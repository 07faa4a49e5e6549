-- Dati.mdb: measurement tables (one per tag, made by the program), PeriodoTot (made by the
-- program) and the monthly cache TotMensili. Dates are whole seconds since the epoch (UTC).

CREATE TABLE TotMensili (
    Tag            TEXT COLLATE NOCASE,
    Data           DATETIME,
    Totalizzazione DOUBLE,
    TempoTotale    INTEGER,
    TempoFL        INTEGER,
    TempoFRInf     INTEGER,
    TempoFRSup     INTEGER
);
CREATE INDEX TotMensili_Tag_Data ON TotMensili (Tag, Data);
