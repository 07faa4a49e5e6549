#pragma once
// The unit chooser of the tag editor, title "  Unità di Misura": the same window for the units of
// values and of totals, on whichever recordset of DE the caller hands it.
#include "SceltaNomi.h"

class Recordset;

class frmUdM2 : public SceltaNomi {
    Q_OBJECT
public:
    explicit frmUdM2(QWidget* parent = nullptr);

    // Shows the chooser modally on rs (DE's rsUdM or rsUdMTot) with the unit ID (decimal text)
    // preselected. Returns the chosen ID_UdM as decimal text, or "" when the window was closed
    // without choosing. Add, rename and delete change the table of rs.
    QString SelezionaUdM(const QString& ID, Recordset& rs);
};
