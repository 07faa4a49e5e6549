#include "frmTotaliMensili.h"

