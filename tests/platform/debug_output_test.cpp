/*
 * Debug text reaches only the innermost live capture, and the outer one resumes once the inner is
 * destroyed.
 */
#include "platform/debug_output.h"

#include <gtest/gtest.h>

TEST(DebugOutput, CaptureReceivesWritesAndNests) {
    platform::DebugCapture outer;
    platform::DebugOutput("one");
    {
        platform::DebugCapture inner;
        platform::DebugOutput("two");
        EXPECT_EQ(inner.Text(), "two");
    }
    platform::DebugOutput("\n");
    EXPECT_EQ(outer.Text(), "one\n");
}
