#include "frmSchedule.h"

