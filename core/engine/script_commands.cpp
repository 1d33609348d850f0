// The commands of configuration scripts.
#include <memory>

#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/key_bindings.h"
#include "core/engine/mlp_factory.h"

namespace zr {

namespace {

// Commands made here belong to the engine's list of owned commands.
class ScriptCommand : public FunctionCommand {
public:
    using FunctionCommand::FunctionCommand;
};

}  // namespace

// Fills the engine's command table for configuration scripts. The lambdas keep a reference to the
// engine, so it must outlive them; the check for BLOCK makes a second call return before anything
// is added.
void RegisterEngineScriptCommands(zrEngine& engine) {
    // Once per engine: the BLOCK command marks that it has been done.
    if (engine.FindCommand(u"BLOCK")) return;
    // Asks the engine again each time a command runs, so a command sees the settings of that
    // moment; the result may be null, and every user tests it.
    auto settings = [&engine]() -> ApplicationSettings* { return engine.GetSettings(); };
    auto queue = [settings]() -> CommandQueue* { return settings() ? settings()->commandQueue : nullptr; };
    auto add = [&engine](const char16_t* name, FunctionCommand::Body body) {
        engine.AddOwnedCommand(std::make_unique<ScriptCommand>(name, std::move(body)));
    };

    // Without settings or a command queue, BLOCK and WAIT do nothing and log nothing.
    add(u"BLOCK", [queue](const WString&) {
        if (CommandQueue* q = queue()) q->Block();
    });
    add(u"WAIT", [queue](const WString& a) {
        if (CommandQueue* q = queue()) q->SetWait(ParseDoubleAt(a));
    });
    KeyBindings& keys = engine.GetKeyBindings();
    // The key bindings object holds these commands and the engine gets only their addresses,
    // unlike those passed to add, which the engine owns.
    engine.AddCommand(&keys.MapCommand());
    engine.AddCommand(&keys.UnmapCommand());
    engine.AddCommand(&keys.MapCommand());
    engine.AddCommand(&keys.BindCommand());
    engine.AddCommand(&keys.UnbindCommand());
    add(u"APPNAME", [settings](const WString& a) {
        if (ApplicationSettings* s = settings()) s->appName = a;
    });
    add(u"WARNINGLEVEL", [settings](const WString& a) {
        // Only the first character counts: "0" to "2" choose that level, and anything else, an
        // empty argument included, gives 3. "25" therefore gives 2. The log's verbosity changes
        // even when there are no settings.
        int32_t level = 3;
        if (!a.empty() && a[0] >= u'0' && a[0] <= u'2') level = a[0] - u'0';
        if (ApplicationSettings* s = settings()) s->warningLevel = level;
        GlobalLog().SetVerbosity(level);
    });
    add(u"WINDOWED", [settings](const WString& a) {
        ApplicationSettings* s = settings();
        if (!s) return;
        s->windowed = true;
        // For "800x600" the x is at index 3, so the width is read from index 0 and the height from
        // index 4. Without a lower-case x the height is 0.
        size_t x = a.find(u'x');
        s->resX = ParseIntAt(a, 0);
        s->resY = x == WString::npos ? 0 : ParseIntAt(a, static_cast<int>(x + 1));
    });
    add(u"DEBUG", [settings](const WString& a) {
        if (ApplicationSettings* s = settings()) s->debug = ParseIntAt(a) != 0;
    });
    add(u"EDITOR", [settings](const WString& a) {
        if (ApplicationSettings* s = settings()) s->editor = ParseIntAt(a) != 0;
    });
    add(u"LANGUAGE", [&engine](const WString& a) {
        // The path has to be set first, because Load takes no argument of its own.
        engine.GetLanguage().SetPath(Language::PathForName(a));
        engine.GetLanguage().Load();
    });
    add(u"INITENGINE", [settings](const WString& a) {
        // One argument sets both flags, so a script cannot start the engine without the window or
        // the reverse through this command.
        if (ApplicationSettings* s = settings()) s->initEngine = s->createWindow = ParseIntAt(a) != 0;
    });
    add(u"CREATEMENU", [settings](const WString& a) {
        ApplicationSettings* s = settings();
        // The hook is empty unless a subsystem filled it in; a script that asks for a menu then
        // gets a log line, while CREATEHUD and MENUENABLED pass over a missing hook silently.
        if (s && s->createMenu)
            s->createMenu(a);
        else
            LogMessage("CREATEMENU ^1%s^7: menus are not available in this program", a);
    });
    add(u"CREATEHUD", [settings](const WString& a) {
        ApplicationSettings* s = settings();
        if (s && s->createHud) s->createHud(a);
    });
    add(u"MENUENABLED", [settings](const WString& a) {
        ApplicationSettings* s = settings();
        if (s && s->setMenuEnabled) s->setMenuEnabled(ParseIntAt(a) != 0);
    });
    // Accepted without effect: the name is found, so the line does not count as an unknown
    // command.
    add(u"SET", [](const WString&) {});
    engine.AddCommand(&engine.GetFactories());
    add(u"VAR", [](const WString& a) {
        // Splits at the first blank only: "title My Game" stores "My Game" under "title", and
        // "title" alone stores an empty value.
        size_t blank = a.find(u' ');
        WString key = blank == WString::npos ? a : a.substr(0, blank);
        WString value = blank == WString::npos ? WString() : a.substr(blank + 1);
        ConfigStore().Set(key, value);
    });
    add(u"INSTALLSERVICE", [settings](const WString&) {
        ApplicationSettings* s = settings();
        if (s && s->installService)
            s->installService();
        else
            LogMessage("INSTALLSERVICE: services are not available in this program");
    });
    add(u"UNINSTALLSERVICE", [settings](const WString&) {
        ApplicationSettings* s = settings();
        if (s && s->removeService)
            s->removeService();
        else
            LogMessage("UNINSTALLSERVICE: services are not available in this program");
    });
}

}  // namespace zr
