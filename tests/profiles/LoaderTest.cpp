#include "ProfileFixture.h"
