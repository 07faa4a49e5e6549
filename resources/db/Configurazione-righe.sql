-- Lookup rows of a new configuration.
-- Sampling times divide 60 and every totalisation period; totalisation periods are multiples of
-- 5 seconds and divide 3600. The first row of each list is the default of a new tag.

INSERT INTO PeriodoCampionamento (Valore) VALUES (1), (2), (5), (10), (15), (30);
INSERT INTO PeriodoTotalizzazione (Valore) VALUES (30), (60), (300), (600), (900), (1800), (3600);
INSERT INTO FattoriUdM (Valore) VALUES (1), (1000);

INSERT INTO IntervalliGrafico (Descrizione, Ore) VALUES
    ('6 ore', 6),
    ('12 ore', 12),
    ('1 giorno', 24),
    ('2 giorni', 48),
    ('4 giorni', 96),
    ('1 settimana', 168),
    ('15 giorni', 360);

INSERT INTO ScheduleAzioni (ID_Azione, Azione) VALUES
    (1, 'Stampa report pagina'),
    (2, 'Stampa report mensile'),
    (3, 'Esporta pagina su file'),
    (4, 'Esporta report mensile su file');

INSERT INTO ScheduleFrequenza (ID_Frequenza, Frequenza) VALUES
    (1, 'Ogni giorno'),
    (2, 'Ogni lunedì'),
    (3, 'Ogni martedì'),
    (4, 'Ogni mercoledì'),
    (5, 'Ogni giovedì'),
    (6, 'Ogni venerdì'),
    (7, 'Ogni sabato'),
    (8, 'Ogni domenica'),
    (9, 'Il primo giorno del mese'),
    (10, 'Il giorno 15 del mese'),
    (11, 'L''ultimo giorno del mese');

INSERT INTO Categorie (Categoria) VALUES ('Generale');
INSERT INTO UdM (UdM) VALUES ('kW'), ('m³/h'), ('t/h'), ('°C'), ('bar');
INSERT INTO UdMTot (UdM) VALUES ('kWh'), ('m³'), ('t');

-- No program password until one is set (an empty password).
INSERT INTO Password (Password) VALUES ('');
