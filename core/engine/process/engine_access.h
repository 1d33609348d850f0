// What the engine object offers to the libraries below it (window, devices, GUI): they reach the
// one engine through this interface, which the engine implements.
#pragma once

#include <cstdint>

#include "core/base/strings.h"

namespace zr {

class MLP;
class VideoDevice;
class AudioDevice;
class InputManager;
class WindowBase;
class Language;

class EngineAccess {
public:
    virtual ~EngineAccess() = default;

    virtual VideoDevice* GetVideoDevice() const = 0;
    virtual AudioDevice* GetAudioDevice() const = 0;
    virtual InputManager* GetInputDevice() const = 0;
    virtual WindowBase* GetWindow() const = 0;
    virtual Language& GetLanguage() = 0;

    // Appends a console line to run at the end of the frame (takes the command lock).
    virtual void QueueConsoleLine(WStringView line) = 0;
    virtual bool ExecuteCommand(WStringView command, const WString& argument) = 0;

    virtual float GetFrameTime() const = 0;
    virtual double GetRunningTime() const = 0;
    virtual int32_t GetFrameNumber() const = 0;
    // Clears the running bit: the main loop ends after the current frame. Safe from any thread.
    virtual void RequestStop() = 0;
    virtual bool IsRunning() const = 0;

    virtual void PushMLP(MLP* process, bool activate) = 0;
    virtual void SetTopMLP(MLP* process, bool activate) = 0;
    virtual MLP* GetTopMLP() const = 0;
    virtual void RestartFrameTimer() = 0;
};

// The engine of this process, or null before it exists.
EngineAccess* CurrentEngine();
void SetCurrentEngine(EngineAccess* engine);

}  // namespace zr
