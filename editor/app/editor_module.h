// The mission editor as a module of the program (libzr_mission_editor.so beside zrgame), loaded at
// the first MISSIONEDITOR, as the desktop console window is: the toolkit's libraries are mapped only
// then, so a dedicated server never maps them. The module holds the editor's own code; everything of
// the engine and the game it calls comes from the program, which exports its symbols for it (one copy
// of every message map and type id).
//
// The program (app/game_program.cpp) gives MISSIONEDITOR the opener that loads the module
// (OpenMissionEditorModule, as mission_editor_link.h's opener); tests that link the editor set
// OpenMissionEditor (editor/app/mission_editor.h) as the opener instead.
#pragma once

#include <string>

#include "core/base/strings.h"

namespace zr {

class zrEngine;

// What the module gives; the program looks it up by kMissionEditorEntry.
struct MissionEditorModule {
    static constexpr int kVersion = 1;
    int version;
    // MISSIONEDITOR's opener (see OpenMissionEditor).
    bool (*open)(zrEngine& engine, WString* why);
};

constexpr const char* kMissionEditorEntry = "zr_mission_editor_module";
using MissionEditorEntry = const MissionEditorModule* (*)();

// The module's file beside the running program.
std::string DefaultMissionEditorModulePath();
// Loads the module (once; it stays loaded) and opens the editor with it. False, with the reason,
// when the module cannot be loaded or is not the editor of this program, or the editor cannot open.
bool OpenMissionEditorModule(zrEngine& engine, WString* why, const std::string& modulePath = std::string());

}  // namespace zr
