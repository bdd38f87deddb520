// The forms seam knows no form.
#include "models/ValueCells.h"
#include "dialogs/Supply.h"
