// The module's entry (see editor_module.h).
#include "editor/app/editor_module.h"
#include "editor/app/mission_editor.h"

namespace zr {
namespace {

const MissionEditorModule kModule = {MissionEditorModule::kVersion, &OpenMissionEditor};

}  // namespace
}  // namespace zr

extern "C" __attribute__((visibility("default"))) const zr::MissionEditorModule* zr_mission_editor_module() {
    return &zr::kModule;
}
