#include "frmVisualizzaTag.h"
