// The test launcher (tests/support/isolated_test.cpp) keeps a host's X displays out of every test:
// beside a stand-in host server on :0, a test run by the launcher neither sees the server's lock nor
// reaches the server through its socket, and the virtual X server it starts as the tests start
// theirs (Xvfb -displayfd, which takes the first display whose lock looks stale) leaves the host's
// lock and socket as they were. The host of this run is display_isolation_probe's own /tmp: a real
// one is never touched.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace zr::test {
namespace {

TEST(IsolatedDisplayTest, ATestsXServerLeavesTheHostsLockAndSocketAsTheyWere) {
    ChildProcess host(ZR_DISPLAY_PROBE, {"host", ZR_ISOLATED_TEST}, "/");
    ASSERT_TRUE(host.Started());
    const int status = host.Wait(kEventTimeout);
    EXPECT_EQ(status, 0) << host.Output();
    EXPECT_EQ(LinesWith(host.Output(), "FAIL"), 0) << host.Output();
    EXPECT_NE(host.Output().find("test: its own virtual X server on :"), std::string::npos) << host.Output();
    EXPECT_NE(host.Output().find("host: the lock and the socket of :0 are as they were"), std::string::npos)
        << host.Output();
}

}  // namespace
}  // namespace zr::test
