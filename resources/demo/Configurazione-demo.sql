-- Demonstration plant, applied on top of the template's schema and lookup rows.
-- Every tag reads the built-in simulation server (Vantrel.Simulatore.1) through group "Gruppo1"
-- of the connection file Demo.Qcf.

INSERT INTO Categorie (ID_Categoria, Categoria) VALUES
    (2, 'Vapore e acqua'),
    (3, 'Gas'),
    (4, 'Energia elettrica'),
    (5, 'Misure di processo');

INSERT INTO Compensazione (ID_Compensazione, NomeFunzione) VALUES
    (0, 'Nessuna compensazione'),
    (1, 'Fattore costante'),
    (2, 'Gas: portata a condizioni di riferimento (P, T)'),
    (3, 'Misuratore a pressione differenziale, portata in massa o a condizioni di riferimento: correzione di P e T'),
    (4, 'Liquido: volume a temperatura di riferimento');

-- UdM: 1 kW, 2 m³/h, 3 t/h, 4 °C, 5 bar.  UdMTot: 1 kWh, 2 m³, 3 t.
INSERT INTO Tag (ID_Tag, Nome, Descrizione, ID_Categoria, ID_UdM, ID_UdMTot, FattoreUdM, Virtuale, SQR,
                 StrItemOPC, Min, Max, SMin, SMax, TCamp, FunzioneK, TagComp1, TagComp2, TagComp3,
                 ConstComp1, ConstComp2, ConstComp3) VALUES
    (1, 'PortataVapore', 'Vapore alla rete di stabilimento', 2, 3, 3, 1, 0, 0,
     'Vantrel.Simulatore.1\Gruppo1\Impianto.Portate.Vapore', 0, 50, 0, 50, 1, 0, NULL, NULL, NULL, NULL, NULL, NULL),
    (2, 'PortataAcqua', 'Acqua di alimento (misura a radice)', 2, 2, 2, 1, 0, -1,
     'Vantrel.Simulatore.1\Gruppo1\Impianto.Portate.Acqua', 0, 200, 0, 200, 1, 0, NULL, NULL, NULL, NULL, NULL, NULL),
    (3, 'PressioneLinea1', 'Pressione gas di linea', 5, 5, 2, 1, 0, 0,
     'Vantrel.Simulatore.1\Gruppo1\Impianto.Pressioni.Linea1', 0, 16, 0, 16, 1, 0, NULL, NULL, NULL, NULL, NULL, NULL),
    (4, 'TemperaturaMandata', 'Temperatura gas di linea', 5, 4, 2, 1, 0, 0,
     'Vantrel.Simulatore.1\Gruppo1\Impianto.Temperature.Mandata', 0, 150, 0, 150, 1, 0, NULL, NULL, NULL, NULL, NULL, NULL),
    (5, 'PortataGas', 'Gas metano a condizioni normali', 3, 2, 2, 1, 0, 0,
     'Vantrel.Simulatore.1\Gruppo1\Impianto.Portate.Gas', 0, 1000, 0, 1000, 1, 2, 3, 4, NULL, 0, 0, 0),
    (6, 'PotenzaAttiva', 'Potenza attiva cabina principale', 4, 1, 1, 1, 0, 0,
     'Vantrel.Simulatore.1\Gruppo1\Impianto.Energia.PotenzaAttiva', 0, 1000, 0, 1000, 1, 0, NULL, NULL, NULL, NULL, NULL, NULL),
    (7, 'PotenzaTotale', 'Elettrica più termica del gas (virtuale)', 4, 1, 1, 1, -1, 0,
     NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
    (8, 'LivelloSerbatoio', 'Livello con uscite dal campo di misura', 5, 2, 2, 1, 0, 0,
     'Vantrel.Simulatore.1\Gruppo1\Speciali.FuoriScala', 0, 100, 0, 100, 1, 0, NULL, NULL, NULL, NULL, NULL, NULL);

-- PotenzaTotale = PotenzaAttiva + 10.5 kW per m³/h of gas.
INSERT INTO ParTagVirtuali (ID_Tag, ID_TagPar, Parametro, Numero) VALUES
    (7, 6, 1.0, 1),
    (7, 5, 10.5, 2);

INSERT INTO PagineVisualizzazione (ID_Pagina, Nome) VALUES
    (1, 'Consumi energetici'),
    (2, 'Vapore e acqua');

INSERT INTO TagPagine (ID_Pagina, ID_Tag, Ordine) VALUES
    (1, 6, 1), (1, 5, 2), (1, 7, 3),
    (2, 1, 1), (2, 2, 2);

INSERT INTO Schedule (Descrizione, ID_Azione, ID_Pagina, ID_Frequenza, Ora, Minuto) VALUES
    ('Esportazione giornaliera consumi', 3, 1, 1, 6, 0);
