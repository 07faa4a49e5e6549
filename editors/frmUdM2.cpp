/*
 * Binds the shared name chooser to TabellaNomi::UdM; SelezionaUdM only forwards to Scegli.
 */
#include "frmUdM2.h"

frmUdM2::frmUdM2(QWidget* parent)
    : SceltaNomi(QStringLiteral("frmUdM2"), QStringLiteral("Unità di Misura"), TabellaNomi::UdM(), parent) {
    setWindowTitle(QStringLiteral("  Unità di Misura"));
}

QString frmUdM2::SelezionaUdM(const QString& ID, Recordset& rs) { return Scegli(ID, rs); }
