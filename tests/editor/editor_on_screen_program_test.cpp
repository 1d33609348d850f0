// The editor on the screen, in the program run in this process with the game full screen, as a
// player's profile has it: the designer types MISSIONEDITOR in the game's console. The game goes into
// a window of its configured size, which the editor puts in the desktop's top left corner, and lets go of the mouse (a pointer that leaves its window
// is no longer the game's); the editor's main window and tool window lie inside the desktop's
// available area, the main window not maximised; every child window File > New opens lies inside
// the main window's area.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include "core/engine/app_settings.h"
#include "core/window/window.h"
#include "devices/input/input_manager.h"
#include "editor/app/mission_editor.h"
#include "editor/app/tool_window.h"
#include "game/game_mlp.h"
#include "platform/window/app_window.h"
#include "tests/devices/input/sdl_events.h"
#include "tests/editor/editor_program.h"

namespace zr::test {
namespace {

std::string Text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// The File menu's action with the text.
QAction* FileMenuAction(MissionEditor& editor, const QString& text) {
    for (QAction* menu : editor.MainWindow()->menuBar()->actions())
        if (menu->text() == QStringLiteral("&File") && menu->menu())
            for (QAction* item : menu->menu()->actions())
                if (item->text() == text) return item;
    return nullptr;
}

TEST(EditorOnScreenProgramTest, MissionEditorTypedInAFullScreenGameOpensBesideAWindowedGame) {
    EditorProgram program;
    program.sdlInput = true;
    program.fullScreen = true;
    enum Stage { kWaitGame, kTypeCommand, kWaitEditor, kPointerLeaves, kWaitLeft, kDone };
    Stage stage = kWaitGame;
    int stageStart = 0;
    auto next = [&](Stage s) {
        stage = s;
        stageStart = program.Passes();
    };
    ConsoleTyping typing("MISSIONEDITOR");
    bool fullScreenBefore = false, fullScreenAfter = true, inside = true;
    platform::WindowRect gameClient;
    int desktopWidth = 0, desktopHeight = 0;
    std::vector<std::string> misplaced;

    const int ran = program.Run(DebugRunScript("DriveDemo"), [&](EditorProgram& p) -> bool {
        if (p.Passes() - stageStart > 3000) {
            ADD_FAILURE() << "stage " << stage << " did not end";
            return false;
        }
        platform::AppWindow* game =
            p.engine.GetWindow() ? p.engine.GetWindow()->GetPlatformWindow() : nullptr;
        if (!game) {
            ADD_FAILURE() << "the game has no window";
            return false;
        }
        switch (stage) {
            case kWaitGame:
                if (!GameMLP::Current() || !GameMLP::Current()->IsLoaded()) return true;
                fullScreenBefore = game->IsFullScreen();
                next(kTypeCommand);
                return true;
            case kTypeCommand:
                if (typing.Step(p)) next(kWaitEditor);
                return true;
            case kWaitEditor: {
                MissionEditor* editor = p.Editor();
                if (!editor || !editor->ActiveDocument()) return true;
                fullScreenAfter = game->IsFullScreen();
                gameClient = game->GetClientRect();
                game->GetDesktopSize(&desktopWidth, &desktopHeight);

                const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
                auto check = [&](const char* what, const QRect& r, const QRect& bounds) {
                    if (!bounds.contains(r))
                        misplaced.push_back(std::string(what) + " at " + Text(r) + " outside " +
                                            Text(bounds));
                };
                check("the main window", editor->MainWindow()->frameGeometry(), available);
                check("the tool window", editor->Tools()->frameGeometry(), available);
                EXPECT_FALSE(editor->MainWindow()->isMaximized());
                // File > New, three times: each child window inside the area, the cascade's too.
                QAction* newMission = FileMenuAction(*editor, QStringLiteral("&New"));
                if (!newMission) {
                    ADD_FAILURE() << "no File > New";
                    return false;
                }
                for (int i = 0; i < 3; ++i) {
                    newMission->trigger();
                    QMdiSubWindow* child = editor->Area()->activeSubWindow();
                    if (!child) {
                        ADD_FAILURE() << "File > New opened no window";
                        return false;
                    }
                    check("a new mission's window", child->geometry(), editor->Area()->viewport()->rect());
                }
                EXPECT_EQ(editor->Documents().size(), 4u);
                // The designer clicks the game's window; then the pointer leaves it for the editor.
                p.SetGameWindowFocus(true);
                next(kPointerLeaves);
                return true;
            }
            case kPointerLeaves:
                if (!p.engine.GetWindow()->IsForeground()) return true;
                PushWindowEvent(SDL_WINDOWEVENT_LEAVE, game->GetWindowId());
                next(kWaitLeft);
                return true;
            case kWaitLeft: {
                InputManager* input = p.engine.GetInputDevice();
                // A few of the game's frames read it.
                if (p.Passes() - stageStart < 5) return true;
                inside = input && input->CursorInside();
                next(kDone);
                return false;
            }
            case kDone:
                return false;
        }
        return false;
    });
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(stage, kDone) << program.LogText();
    EXPECT_TRUE(fullScreenBefore);
    EXPECT_FALSE(fullScreenAfter);
    // The configured size (800x600), in the desktop's top left corner, the editor's windows beside it.
    EXPECT_EQ(gameClient.Width(), program.settings.resX);
    EXPECT_EQ(gameClient.Height(), program.settings.resY);
    EXPECT_EQ(gameClient.left, 0);
    EXPECT_EQ(gameClient.top, 0);
    EXPECT_LE(gameClient.right, desktopWidth);
    EXPECT_LE(gameClient.bottom, desktopHeight);
    EXPECT_FALSE(inside) << "a pointer outside the game's window is still the game's";
    EXPECT_EQ(misplaced, std::vector<std::string>{});
    EXPECT_NE(program.LogText().find("the game runs in a window beside the editor"), std::string::npos);
}

}  // namespace
}  // namespace zr::test
