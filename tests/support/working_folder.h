// The process's working folder moved for as long as the object lives, and moved back at its end: a
// test's program runs in its data folder, where it reads and writes its files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace zr::test {

class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& path) {
        char cwd[4096];
        old_ = getcwd(cwd, sizeof cwd) ? cwd : ".";
        EXPECT_EQ(chdir(path.c_str()), 0) << path;
    }
    ~WorkingFolder() { EXPECT_EQ(chdir(old_.c_str()), 0) << old_; }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::string old_;
};

}  // namespace zr::test
