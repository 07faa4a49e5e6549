#pragma once
// Table Compensazione of the open configuration, through the shared recordset rsCompensazione.
#include "frmOpzioni.h"

class Recordset;

class DeTabellaCompensazione final : public TabellaCompensazione {
public:
    void apri() override;
    void chiudi() override;
    bool trova(int id) override;
    void aggiungi(int id) override;
    void salvaNome(const QString& nome) override;

private:
    Recordset& rs();
};
