// Runs the build's data tool in a temporary folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace zr::test {

// The tool sits beside the run folder in the build (empty without a run folder).
inline std::string ZrdataPath() {
    const char* data = std::getenv("ZR_TEST_DATA");
    return data ? std::string(data) + "/../zrdata" : std::string();
}

class ZrdataToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        tool_ = ZrdataPath();
        ASSERT_FALSE(tool_.empty()) << "ZR_TEST_DATA is not set: run the tests with CTest";
        ASSERT_TRUE(std::filesystem::exists(tool_)) << tool_;
    }

    // The tool's exit status; its output is kept in output_.
    int Run(const std::vector<std::string>& arguments) {
        ChildProcess child(tool_, arguments, dir_.Path());
        const int status = child.Wait(kEventTimeout);
        output_ = child.Output();
        return status;
    }

    std::string tool_;
    std::string output_;
    TempDir dir_;
};

}  // namespace zr::test
