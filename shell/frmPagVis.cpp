#include "frmPagVis.h"

