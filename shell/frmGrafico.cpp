#include "frmGrafico.h"
