// Start-up settings of a run: written by the command line, by script commands and by start-up.
#pragma once

#include <cstdint>
#include <functional>

#include "core/base/strings.h"

namespace zr {

class CommandQueue;

struct ApplicationSettings {
    WString configScript = u"Autoexec.cfg";
    WString appName = u"zrEngine Application";
    int32_t resX = 0;
    int32_t resY = 0;
    int32_t warningLevel = 0;
    bool windowed = false;
    bool debug = false;
    bool editor = false;
    bool createWindow = true;
    bool initEngine = true;
    CommandQueue* commandQueue = nullptr;
    // The service this run is (the command line's "Service="); empty for any other run.
    WString serviceName;

    // Service installation, provided by the program (INSTALLSERVICE, UNINSTALLSERVICE).
    std::function<void()> installService;
    std::function<void()> removeService;
    // Menus and HUD, provided by the GUI and the game session (CREATEMENU, CREATEHUD, MENUENABLED).
    std::function<void(const WString&)> createMenu;
    std::function<void(const WString&)> createHud;
    std::function<void(bool)> setMenuEnabled;
};

}  // namespace zr
