// A model may include the models, the bus layer and the platform.
#include "bus/CCommunication.h"
#include "models/RequestLoop.h"
#include <platform/VclTimer.h>
