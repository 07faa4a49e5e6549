-- Configurazione.mdb: the configuration of one plant.
-- Types: DATETIME holds whole seconds since 1970-01-01 00:00:00 UTC (one instant; the program shows local time), YESNO holds -1 (true) or 0 (false).
-- Names compare without regard to case, as the program's names do.

CREATE TABLE Categorie (
    ID_Categoria INTEGER PRIMARY KEY AUTOINCREMENT,
    Categoria    TEXT COLLATE NOCASE UNIQUE
);

CREATE TABLE UdM (
    ID_UdM INTEGER PRIMARY KEY AUTOINCREMENT,
    UdM    TEXT COLLATE NOCASE UNIQUE
);

CREATE TABLE UdMTot (
    ID_UdM INTEGER PRIMARY KEY AUTOINCREMENT,
    UdM    TEXT COLLATE NOCASE UNIQUE
);

CREATE TABLE FattoriUdM (
    Valore DOUBLE
);

CREATE TABLE PeriodoCampionamento (
    Valore INTEGER
);

CREATE TABLE PeriodoTotalizzazione (
    Valore INTEGER
);

CREATE TABLE IntervalliGrafico (
    Descrizione TEXT,
    Ore         INTEGER
);

CREATE TABLE Compensazione (
    ID_Compensazione INTEGER,
    NomeFunzione     TEXT COLLATE NOCASE UNIQUE
);

-- A tag that another tag uses for compensation or as a virtual-tag parameter cannot go; its own
-- page entries and parameters go with it.
CREATE TABLE Tag (
    ID_Tag       INTEGER PRIMARY KEY AUTOINCREMENT,
    Nome         TEXT COLLATE NOCASE UNIQUE,
    Descrizione  TEXT,
    ID_Categoria INTEGER REFERENCES Categorie (ID_Categoria),
    ID_UdM       INTEGER REFERENCES UdM (ID_UdM),
    ID_UdMTot    INTEGER REFERENCES UdMTot (ID_UdM),
    FattoreUdM   DOUBLE,
    Virtuale     YESNO DEFAULT 0,
    SQR          YESNO DEFAULT 0,
    StrItemOPC   TEXT,
    Min          DOUBLE,
    Max          DOUBLE,
    SMin         DOUBLE,
    SMax         DOUBLE,
    TCamp        INTEGER,
    FunzioneK    INTEGER,
    TagComp1     INTEGER REFERENCES Tag (ID_Tag),
    TagComp2     INTEGER REFERENCES Tag (ID_Tag),
    TagComp3     INTEGER REFERENCES Tag (ID_Tag),
    ConstComp1   DOUBLE,
    ConstComp2   DOUBLE,
    ConstComp3   DOUBLE
);
CREATE INDEX Tag_ID_Categoria ON Tag (ID_Categoria);
CREATE INDEX Tag_ID_UdM ON Tag (ID_UdM);
CREATE INDEX Tag_ID_UdMTot ON Tag (ID_UdMTot);
CREATE INDEX Tag_TagComp1 ON Tag (TagComp1);
CREATE INDEX Tag_TagComp2 ON Tag (TagComp2);
CREATE INDEX Tag_TagComp3 ON Tag (TagComp3);

CREATE TABLE ParTagVirtuali (
    ID_Tag    INTEGER REFERENCES Tag (ID_Tag) ON DELETE CASCADE,
    ID_TagPar INTEGER REFERENCES Tag (ID_Tag),
    Parametro DOUBLE,
    Numero    SMALLINT
);
CREATE INDEX ParTagVirtuali_ID_Tag ON ParTagVirtuali (ID_Tag);
CREATE INDEX ParTagVirtuali_ID_TagPar ON ParTagVirtuali (ID_TagPar);

CREATE TABLE PagineVisualizzazione (
    ID_Pagina INTEGER PRIMARY KEY AUTOINCREMENT,
    Nome      TEXT COLLATE NOCASE UNIQUE
);

CREATE TABLE TagPagine (
    ID_Pagina INTEGER REFERENCES PagineVisualizzazione (ID_Pagina) ON DELETE CASCADE,
    ID_Tag    INTEGER REFERENCES Tag (ID_Tag) ON DELETE CASCADE,
    Ordine    SMALLINT
);
CREATE INDEX TagPagine_ID_Pagina ON TagPagine (ID_Pagina);
CREATE INDEX TagPagine_ID_Tag ON TagPagine (ID_Tag);

-- Running totals, one row per tag. Columns 2 to 10 are read by position.
CREATE TABLE Totalizzazioni (
    ID_Tag              INTEGER PRIMARY KEY,
    UltimoAgg           DATETIME,
    Mese2               DOUBLE DEFAULT 0,
    Mese1               DOUBLE DEFAULT 0,
    GiornoPrec          DOUBLE DEFAULT 0,
    TotInizioGiornoCorr DOUBLE DEFAULT 0,
    Totalizzazione      DOUBLE DEFAULT 0,
    TempoTotale         INTEGER DEFAULT 0,
    TempoFL             INTEGER DEFAULT 0,
    TempoFRInf          INTEGER DEFAULT 0,
    TempoFRSup          INTEGER DEFAULT 0,
    Valore              DOUBLE DEFAULT 0
);

-- Report tables: formatted text, read by position, rows in the order they were inserted.
CREATE TABLE RisultatiPagina (
    Tag            TEXT,
    Descrizione    TEXT,
    UdM            TEXT,
    Valore         TEXT,
    UdMTot         TEXT,
    Totalizzazione TEXT,
    TempoTotale    TEXT,
    TempoFL        TEXT,
    TempoFRInf     TEXT,
    TempoFRSup     TEXT
);

CREATE TABLE RisultatiMensili (
    Tag            TEXT,
    Descrizione    TEXT,
    UdM            TEXT,
    Mese2          TEXT,
    Mese1          TEXT,
    GiornoPrec     TEXT,
    Totalizzazione TEXT,
    TempoTotale    TEXT,
    TempoFL        TEXT,
    TempoFRInf     TEXT,
    TempoFRSup     TEXT
);

CREATE TABLE Password (
    Password TEXT
);

CREATE TABLE ScheduleAzioni (
    ID_Azione INTEGER PRIMARY KEY,
    Azione    TEXT
);

CREATE TABLE ScheduleFrequenza (
    ID_Frequenza INTEGER PRIMARY KEY,
    Frequenza    TEXT
);

-- Every column but the key is required; an empty description counts as missing.
CREATE TABLE Schedule (
    ID_Schedule  INTEGER PRIMARY KEY AUTOINCREMENT,
    Descrizione  TEXT NOT NULL CHECK (Descrizione <> ''),
    ID_Azione    INTEGER NOT NULL,
    ID_Pagina    INTEGER NOT NULL REFERENCES PagineVisualizzazione (ID_Pagina),
    ID_Frequenza INTEGER NOT NULL,
    Ora          INTEGER NOT NULL,
    Minuto       INTEGER NOT NULL
);
CREATE INDEX Schedule_ID_Pagina ON Schedule (ID_Pagina);

-- Saved queries.
CREATE VIEW CategorieOrdinate AS
    SELECT ID_Categoria, Categoria FROM Categorie ORDER BY Categoria, ID_Categoria;

CREATE VIEW TagNonVirtuali AS
    SELECT ID_Tag, Nome FROM Tag WHERE Virtuale = 0 ORDER BY Nome;

CREATE VIEW TagsTesto AS
    SELECT Tag.*, Categorie.Categoria AS Categoria, UdM.UdM AS UdM, UdMTot.UdM AS UdMTot,
           Compensazione.NomeFunzione AS NomeFunzione
    FROM Tag
    LEFT JOIN Categorie ON Categorie.ID_Categoria = Tag.ID_Categoria
    LEFT JOIN UdM ON UdM.ID_UdM = Tag.ID_UdM
    LEFT JOIN UdMTot ON UdMTot.ID_UdM = Tag.ID_UdMTot
    LEFT JOIN Compensazione ON Compensazione.ID_Compensazione = Tag.FunzioneK
    ORDER BY Tag.Nome;

CREATE VIEW qrySchedule AS
    SELECT Schedule.ID_Schedule AS ID_Schedule, Schedule.Descrizione AS Descrizione,
           Schedule.ID_Azione AS ID_Azione, ScheduleAzioni.Azione AS Azione,
           Schedule.ID_Pagina AS ID_Pagina, PagineVisualizzazione.Nome AS Nome,
           Schedule.ID_Frequenza AS ID_Frequenza, ScheduleFrequenza.Frequenza AS Frequenza,
           Schedule.Ora AS Ora, Schedule.Minuto AS Minuto
    FROM Schedule
    LEFT JOIN ScheduleAzioni ON ScheduleAzioni.ID_Azione = Schedule.ID_Azione
    LEFT JOIN PagineVisualizzazione ON PagineVisualizzazione.ID_Pagina = Schedule.ID_Pagina
    LEFT JOIN ScheduleFrequenza ON ScheduleFrequenza.ID_Frequenza = Schedule.ID_Frequenza
    ORDER BY Schedule.ID_Schedule;
