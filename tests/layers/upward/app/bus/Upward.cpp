// Angle brackets and a relative path count as well; a comment does not.
#include <dialogs/Canhw.h>
  #  include "../shell/Tavrhvm.h"
// #include "crate/Crate.h"
