#pragma once
// The two printed reports of a display page: rptTotali (the page's totals, from RisultatiPagina)
// and rptTotaliM (its monthly totals, from RisultatiMensili). Each is a layout table handed to the
// report renderer; the objects are process-wide (ShellState) and made on first use.
#include "Report.h"

ReportLayout rptTotaliLayout();
ReportLayout rptTotaliMLayout();

Report& rptTotali();
Report& rptTotaliM();
