// The 16-channel window through the real driver library.
#include <gtest/gtest.h>
