// The movie player: the main-loop process "zrMovie".
//
// PUSHMLP zrMovie <file> pushes a movie process, which plays the file inside its Activate: the
// main loop waits meanwhile, while the player pumps the window's messages, shows each picture
// full-window at its time and plays the sound through the audio device (silently without one).
// Escape or Enter stops it, and so does the end of the file or the program closing. Then the
// player lets the script go on past its BLOCK, and in the next frame its Update hands the top back
// to the process beneath it.
//
// A movie that cannot be shown (a missing or damaged file, no window, no video device, no 2D
// drawing) ends the same way as one that has finished, after a log line naming the file. A movie
// plays once: activating it again only hands the top back.
//
// Pacing: the pictures follow the player's clock from the moment the movie starts. With sound,
// picture time 0 is where the sound starts to be heard (a streamed sound begins with a short quiet
// lead-in while its first part is read); the first picture is shown at once all the same. A picture
// that is already late when its turn comes is skipped while the one after it is due as well, so the
// pictures keep up with the sound; the last picture is always shown.
//
// Test hook: the environment variable ZR_TEST_MOVIE_ESCAPE_AFTER=N makes the player press Escape
// on the window's own event queue after the N-th picture it shows, as a player at the keyboard
// would; program tests use it to stop a movie early.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "core/base/threads.h"
#include "core/engine/process/mlp.h"
#include "core/window/window.h"

namespace zr {

class EngineAccess;
class zrMovie;

// What the movie needs of the program beyond the engine's devices and window.
struct MovieHost {
    EngineAccess* engine = nullptr;
    // Lets the configuration script go on past the BLOCK it waits on.
    std::function<void()> releaseScript;
    // The newest process on the engine's stack other than the given one (null for none).
    std::function<MLP*(MLP* self)> processBeneath;
};

// Stops the movie on Escape or Enter; other keys do nothing.
class MovieKeyHandler : public WindowMessageHandler {
public:
    explicit MovieKeyHandler(zrMovie& movie) : WindowMessageHandler({kMsgKeyDown}), movie_(movie) {}
    intptr_t Handle(WindowBase& window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    zrMovie& movie_;
};

class zrMovie : public MLP {
public:
    // Why playback ended.
    enum class Ending {
        kNotPlayed,  // not played yet
        kFinished,   // the end of the file
        kStopped,    // Escape or Enter
        kClosing,    // the program is closing
        kFailed,     // the movie could not be shown
    };

    // The name of the environment variable of the test hook.
    static constexpr const char* kEscapeAfterVariable = "ZR_TEST_MOVIE_ESCAPE_AFTER";

    // The movie of a file (as given to PUSHMLP). The clock paces the pictures (tests pass a manual
    // one).
    zrMovie(WStringView fileName, MovieHost host, Clock& clock = SystemClock());
    ~zrMovie() override;

    // Plays the movie (the first time only), then releases the script.
    void Activate() override;
    // Hands the top back to the process beneath this one.
    void Update(float dt) override;

    // Plays the movie in the window until it ends; returns why it ended.
    Ending Play(WindowBase& window);
    // Makes the playback end at its next check (the key handler).
    void Stop() { playing_ = false; }

    const WString& GetFileName() const { return fileName_; }
    bool IsPlaying() const { return playing_; }
    Ending GetEnding() const { return ending_; }
    // Pictures shown by the last playback.
    int32_t GetFramesShown() const { return framesShown_; }

private:
    WString fileName_;
    MovieHost host_;
    Clock& clock_;
    bool played_ = false;
    bool playing_ = false;
    Ending ending_ = Ending::kNotPlayed;
    int32_t framesShown_ = 0;
};

// The newest process of an engine stack other than the given one (null for none): the process a
// movie hands the top back to. A movie that another movie was pushed over is still on the stack.
MLP* NewestStackedOtherThan(const std::vector<MLP*>& stack, const MLP* self);

// The process of the factory "zrMovie": the argument names the movie file (blanks around it are
// dropped).
std::unique_ptr<MLP> CreateMovie(const WString& argument, const MovieHost& host);

}  // namespace zr
