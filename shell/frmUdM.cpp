#include "frmUdM.h"

