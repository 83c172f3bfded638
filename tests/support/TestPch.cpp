// Builds the tests' precompiled header (see tests/CMakeLists.txt); the
// program itself runs no test.
#include <gtest/gtest.h>
