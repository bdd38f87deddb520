// The module map: clicks, keys and hover.
#include "Window16Fixture.h"
