// The GUI folders may include each other.
#include "windows/Hvvset16ch.h"
