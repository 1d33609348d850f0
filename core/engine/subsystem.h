// A part of the program that plugs into its start-up: the materials, the movie player, the models,
// text and 2D drawing, and after them the world and game session and the GUI.
//
// The program lists its subsystems in start-up order and hands the list to RunApplication
// (app/run_application.h), which calls each step below on every subsystem in list order, and
// the two shut-down steps in reverse order. Every step is optional; a subsystem owns what it makes
// and lets it go in the matching step.
#pragma once

namespace zr {

class zrEngine;
class SessionLauncher;
struct ApplicationSettings;

class Subsystem {
public:
    virtual ~Subsystem() = default;
    // Names the subsystem in log lines.
    virtual const char* Name() const = 0;

    // Before the configuration script runs, with no device yet: class registries, the hooks of
    // script commands (CREATEMENU, CREATEHUD, MENUENABLED), the graphical console's factory.
    virtual void Prepare(zrEngine& engine, ApplicationSettings& settings) {}
    // The game session's launcher (LOADSCRIPT, CREATESPGAME, ...); the first subsystem that has one
    // provides it. Asked after Prepare.
    virtual SessionLauncher* GetSessionLauncher() { return nullptr; }
    // The video device exists and has its size: meshes, fonts.
    virtual void SetUpVideo(zrEngine& engine) {}
    // The main-loop process factories of PUSHMLP.
    virtual void RegisterFactories(zrEngine& engine) {}
    // The engine starts running with a video device: the sprite renderer, the statistics lines.
    virtual void StartRunning(zrEngine& engine) {}

    // Shut-down, reverse order: before the devices are deleted (what SetUpVideo and StartRunning
    // made goes here).
    virtual void ReleaseDevices(zrEngine& engine) {}
    // After the run, with the devices gone.
    virtual void Finish() {}
};

}  // namespace zr
