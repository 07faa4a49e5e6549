#include "frmTotali.h"

