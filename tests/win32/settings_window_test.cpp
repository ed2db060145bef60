#include "window_test_support.h"

#include <gtest/gtest.h>

TEST(WindowTestSupportTest, TheScreenshotFolderIsNamed)
{
    EXPECT_NE(zarvel_test::ScreenshotFolder().find("screenshots"), std::string::npos);
}
