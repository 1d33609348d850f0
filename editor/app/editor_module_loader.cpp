/*
 * Loads the editor's shared library the first time the editor is asked for, checks its version,
 * keeps the table it hands out in g_module and passes this and later calls to the table's open
 * function.
 */
#include <dlfcn.h>

#include "core/base/log.h"
#include "core/window/desktop_console.h"
#include "editor/app/editor_module.h"

namespace zr {

namespace {

const MissionEditorModule* g_module = nullptr;

}  // namespace

std::string DefaultMissionEditorModulePath() {
    return FileBesideProgram("libzr_mission_editor.so");
}

bool OpenMissionEditorModule(zrEngine& engine, WString* why, const std::string& modulePath) {
    if (!g_module) {
        const std::string path = modulePath.empty() ? DefaultMissionEditorModulePath() : modulePath;
        // RTLD_NOW binds the module's functions here, so one missing from the program fails with a
        // reason instead of ending the process at a later call.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = dlerror();
            if (why) *why = FromUtf8(error ? error : path);
            return false;
        }
        auto entry = reinterpret_cast<MissionEditorEntry>(dlsym(handle, kMissionEditorEntry));
        const MissionEditorModule* module = entry ? entry() : nullptr;
        if (!module || module->version != MissionEditorModule::kVersion) {
            if (why) *why = FromUtf8(path + " is not the mission editor of this program");
            dlclose(handle);
            return false;
        }
        // The module stays mapped to the end of the process: the toolkit leaves handlers behind.
        g_module = module;
    }
    return g_module->open(engine, why);
}

}  // namespace zr
