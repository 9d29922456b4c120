#include <gtest/gtest.h>
TEST(Toolkit, Placeholder) {}
