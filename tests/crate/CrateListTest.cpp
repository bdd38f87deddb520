// The crate list window.
#include "CrateFixture.h"
