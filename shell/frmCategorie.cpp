#include "frmCategorie.h"

