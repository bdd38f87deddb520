// A model that includes a window.
#include "models/ValueCells.h"
#include "windows/Hvvset16ch.h"
