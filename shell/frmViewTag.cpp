#include "frmViewTag.h"

