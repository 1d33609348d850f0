// The program's entry.
#include "core/base/log.h"

int main(int argc, char** argv) {
    zr::Log& log = zr::GlobalLog();  // built first, torn down last
    log.AddSink(new zr::ConsoleSink(stderr));
    zr::LogMessage("zrgame: starting");
    zr::LogMessage("zrgame: stopped");
    return 0;
}
