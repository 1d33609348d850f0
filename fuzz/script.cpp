// Configuration scripts: the command queue with its FILE includes, BLOCK and WAIT, and the script
// commands (macros and key bindings among them) as a script and the console run them. The input
// is up to eight files "0" .. "7" separated by NUL bytes: "0" is loaded as the script, and the
// lines of "1" are typed on the console. Only the script commands are registered (no engine start-
// up): nothing that writes files or starts services can run.
#include <memory>

#include "core/base/line_reader.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/key_bindings.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Shell {
    zr::zrEngine engine;
    zr::ApplicationSettings settings;
    std::unique_ptr<zr::CommandQueue> queue;
    Shell() {
        engine.SetSettings(&settings);
        queue = std::make_unique<zr::CommandQueue>(engine);
        settings.commandQueue = queue.get();
    }
};

Shell& TheShell() {
    static Shell shell;
    return shell;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    TheShell();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Shell& shell = TheShell();
    zr::fuzz::MemoryFileSystem& files = zr::fuzz::MountMemoryFiles();
    const std::vector<std::string> parts = zr::fuzz::SplitParts(data, size);
    for (size_t i = 0; i < parts.size(); ++i)
        files.Add(zr::WidenString(std::to_string(i)), parts[i]);

    zr::CommandQueue& queue = *shell.queue;
    queue.LoadFile(u"0");
    queue.Execute();
    for (int i = 0; i < 8 && queue.Size() > 0; ++i) {
        if (queue.GetBlockCounter() < 0) queue.Unblock();
        queue.Update(1000.0f);
    }
    if (parts.size() > 1)
        zr::ForEachLine(zr::WidenString(parts[1]), u"console",
                        [&](const zr::TextLine& line) { shell.engine.QueueConsoleLine(line.text); });
    shell.engine.RunConsoleQueue();

    // Back to an empty shell for the next input.
    queue.Clear();
    while (queue.GetBlockCounter() < 0)
        queue.Unblock();
    while (queue.GetBlockCounter() > 0)
        queue.Block();
    queue.SetWait(0.0f);
    shell.engine.ExecuteCommand(u"UNMAP", u"ALL");
    shell.engine.ExecuteCommand(u"UNBIND", u"ALL");
    zr::ConfigStore().Clear();
    return 0;
}
