#pragma once
// Table Password of the open configuration, through the shared recordset rsPassword of DE.
#include "PasswordTable.h"

class DePasswordTable final : public PasswordTable {
public:
    std::optional<QString> read() override;
    void write(const QString& stored) override;
};
