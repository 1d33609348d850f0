// The graphical console: the page "Console.zrMenu" sliding down over the screen while the console
// is open (the engine opens and closes it with the console key and Escape). Its page uses two
// menu functions by name:
//   zrConsoleLines  a log sink keeping the last 301 lines, the items function of the page's
//                   scrolling list (argument "Template": the page of one row, whose first widget
//                   must be a text button); a line longer than the row is wrapped onto more rows
//   zrConsoleInput  the input line: a text field with a command history; Enter runs the line
// Without a video device the console keeps its lines and draws nothing.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/base/log.h"
#include "core/engine/process/graphical_console.h"
#include "gui/widgets/text_field.h"

namespace zr {

class Font;
class GameMenu;

// The most lines the console keeps.
constexpr size_t kConsoleLineLimit = 301;
// The vertical distance of its rows.
constexpr float kConsoleRowHeight = 20.0f;

class zrConsoleLines : public Entity, public LogSink {
    ZR_ENTITY_ROOT_CLASS(zrConsoleLines)
public:
    zrConsoleLines();
    ~zrConsoleLines() override;

    void Write(WStringView text) override;
    void OnUpdateItems(void* payload, int32_t size);

    std::vector<WString> Lines();
    // The rows the lines fill in rows of that width in the font (each line as it is without one).
    std::vector<WString> Rows(Font* font, float width);

private:
    std::mutex mutex_;
    std::deque<WString> lines_;
    WString failedTemplate_;
    // The rows of each line wrapped lately, at wrapWidth_ (a console redraws the same lines often).
    std::map<WString, std::vector<WString>> wrapped_;
    float wrapWidth_ = 0.0f;
};

class zrConsoleInput : public zrTextField {
    ZR_ENTITY_CLASS(zrConsoleInput, zrTextField)
public:
    zrConsoleInput();

    void OnGameMenuInput(void* payload, int32_t size);
    void OnTextChanged(void* payload, int32_t size) override;

    const std::vector<WString>& History() const { return history_; }
    int32_t HistoryIndex() const { return historyIndex_; }

private:
    std::vector<WString> history_{WString()};
    int32_t historyIndex_ = 0;
};

// Whether a console line sets a secret: its command, or the key after VAR or SET, is a secret key.
// masked receives the line with the value replaced by the mask.
bool MaskSecretConsoleLine(WStringView line, WString* masked);

// Whether the name is one of the console page's two functions, which the console registers itself
// when it is made (a page check that runs before that counts them as answered).
bool IsConsoleMenuFunction(WStringView name);

class zrGUIConsole : public GraphicalConsole {
public:
    zrGUIConsole();
    ~zrGUIConsole() override;

    void Update(float dt) override;
    void Render() override;
    void Activate() override;
    void Deactivate() override;
    bool IsOpen() const override { return open_; }
    void InputStep(float dt) override;

    float GetConsoleFade() const { return fade_; }
    GameMenu* GetMenu() const { return menu_.get(); }
    zrConsoleLines& GetLines() { return *lines_; }
    zrConsoleInput& GetInput() { return *input_; }
    // Run by the destructor after the console's page is gone (the program's start-up ends the GUI
    // there, before the devices go).
    void SetDestroyHook(std::function<void()> hook) { destroyHook_ = std::move(hook); }

private:
    std::unique_ptr<GameMenu> menu_;
    float fade_ = 0.0f;
    bool open_ = false;
    std::unique_ptr<zrConsoleLines> lines_;
    std::unique_ptr<zrConsoleInput> input_;
    std::function<void()> destroyHook_;
};

}  // namespace zr
