/*
 * Turns SDL events into buffered input for the engine. Init registers a handler with the platform
 * window, HandleEvent sorts what arrives into queued button codes, mouse motion and joystick axes,
 * and Update first settles whether the cursor is inside and then lets the base class do its own
 * update. The place of the pointer is kept in client pixels and converted to back-buffer pixels by
 * PlaceCursor, whose scale and offsets SetCursorPosition uses for the way back. Open SDL joysticks
 * live in sticks_, whose indices must stay equal to those of joysticks_. Shutdown undoes Init and
 * may be followed by another Init.
 */
#include "devices/input/sdl_input_device.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/base/log.h"
#include "core/engine/process/engine_access.h"
#include "core/objects/identifiers.h"
#include "core/window/window.h"
#include "devices/input/sdl_haptic.h"
#include "devices/input/sdl_scancodes.h"
#include "devices/video/video_device.h"
#include "platform/window/app_window.h"

namespace zr {

namespace {

constexpr int32_t kAxisCount = 8;
// The order fixes the button numbers of a hat: the index here is the d added in the
// SDL_JOYHATMOTION case, so up is the hat's first button and left its fourth.
constexpr uint8_t kHatDirections[4] = {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN, SDL_HAT_LEFT};

// Sint16 reaches one step further down than up: -32768 / 32767 is slightly below -1, and the clamp
// brings it back to exactly -1. 32767 gives 1.
float ScaleAxis(Sint16 value) {
    return std::clamp(static_cast<float>(value) / 32767.0f, -1.0f, 1.0f);
}

// SDL's mouse button numbers to the engine's 0 .. 7; -1 for buttons beyond.
int32_t MouseButtonIndex(uint8_t sdlButton) {
    // SDL numbers the middle button 2 and the right one 3, while the engine puts right at 1 and
    // middle at 2, so subtracting one would swap them.
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        case SDL_BUTTON_X1:
            return 3;
        case SDL_BUTTON_X2:
            return 4;
        default:
            break;
    }
    // Buttons after X2 just move down by one: SDL's 6 becomes 5 and 8 becomes 7. The lower bound
    // turns away button 0, which would otherwise give an index below zero.
    int32_t b = static_cast<int32_t>(sdlButton) - 1;
    return b > SDL_BUTTON_X2 - 1 && b < kMouseButtonCount ? b : -1;
}

}  // namespace

// Hands the window's input events to the device and lets them go on to the other handlers.
class SdlInputDevice::Handler : public platform::WindowEventHandler {
public:
    // The types listed are those that SdlInputDevice::HandleEvent has a case for; a case added
    // there needs its type here as well.
    explicit Handler(SdlInputDevice& device)
        : WindowEventHandler({SDL_KEYDOWN, SDL_KEYUP, SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP,
                              SDL_MOUSEWHEEL, SDL_WINDOWEVENT, SDL_JOYAXISMOTION, SDL_JOYHATMOTION,
                              SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP, SDL_JOYDEVICEADDED, SDL_JOYDEVICEREMOVED,
                              SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMOVED}),
          device_(device) {}
    bool HandleEvent(platform::AppWindow&, const SDL_Event& event) override {
        device_.HandleEvent(event);
        return false;
    }

private:
    // The device owns this handler through handler_, so the reference holds for as long as the
    // handler exists.
    SdlInputDevice& device_;
};

// The object comes from plain new, so whoever receives the pointer has to delete it.
InputManager* CreateInputDevice() {
    return new SdlInputDevice;
}

// OpenSdlHapticDevice stays the opener until SetHapticOpener replaces it; Shutdown leaves the
// choice alone, so it lasts over a new Init.
SdlInputDevice::SdlInputDevice() : hapticOpener_(OpenSdlHapticDevice) {}

SdlInputDevice::~SdlInputDevice() {
    // Does nothing when Init never succeeded or Shutdown has already run.
    Shutdown();
}

// ---- life ---------------------------------------------------------------------------------------

void SdlInputDevice::Init(WindowBase* window, bool fullScreen) {
    // A second Init starts over from a clean state, so the handler is not registered twice and
    // each subsystem is left as often as it was entered.
    if (initialised_) Shutdown();
    platform::AppWindow* app = window ? window->GetPlatformWindow() : nullptr;
    if (!app) {
        LogDetail("ENGINE: the input device has no window to read; keyboard, mouse and joysticks stay idle");
        return;
    }
    appWindow_ = app;
    fullScreen_ = fullScreen;
    focused_ = true;
    mouseInWindow_ = true;

    // The device decides itself what to do without the focus; SDL must not hold joystick events back.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // SDL counts how often a subsystem is started, so the result is remembered and Shutdown quits
    // only what was started here. A failure costs the joysticks alone; keyboard and mouse go on.
    joystickSubsystem_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (!joystickSubsystem_) LogDebug("ENGINE: no joysticks: %s", SDL_GetError());
    hapticSubsystem_ = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
    if (!hapticSubsystem_) LogDebug("ENGINE: no force feedback: %s", SDL_GetError());

    handler_ = std::make_unique<Handler>(*this);
    app->AddEventHandler(handler_.get());
    LogDebug("ENGINE: Keyboard inited");
    LogDebug("ENGINE: Mouse inited");

    // Asked before the start, because afterwards the answer is yes in either case. If text input
    // was already running, someone else started it and Shutdown must not stop it.
    startedTextInput_ = !SDL_IsTextInputActive();
    SDL_StartTextInput();
    // The cursor follows the system's pointer in full screen too: a tablet, a remote desktop or a
    // pointer the desktop moves give places, not movements.
    mouseX_ = app->ClientWidth() / 2;
    // Until the first mouse event tells the real place, the pointer counts as being in the middle
    // of the client area.
    mouseY_ = app->ClientHeight() / 2;

    initialised_ = true;
    if (joystickSubsystem_) {
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i)
            OpenJoystick(i);
    }
}

void SdlInputDevice::SetFullScreen(bool fullScreen) {
    fullScreen_ = fullScreen;
    // Leaving full screen, the pointer is over the window only when the system says so.
    if (!fullScreen && appWindow_) mouseInWindow_ = SDL_GetMouseFocus() == appWindow_->GetSdlWindow();
}

void SdlInputDevice::HoldPointer(bool held) {
    // Before Init there is no window to hold the pointer in, so the request is dropped and not
    // remembered for later.
    if (!initialised_) return;
    // SDL's relative mode: the pointer hidden and kept in the window while it has the focus (SDL
    // lets it go when the focus leaves and takes it again when the focus comes back).
    if (SDL_SetRelativeMouseMode(held ? SDL_TRUE : SDL_FALSE) != 0)
        LogDebug("ENGINE: the pointer could not be %s: %s", held ? "held" : "let go", SDL_GetError());
}

void SdlInputDevice::Shutdown() {
    if (!initialised_) return;
    // Joysticks and their motors are closed while SDL's subsystems still run, because the handles
    // are of no use once the subsystems have quit.
    for (Stick& s : sticks_)
        CloseStick(s);
    sticks_.clear();
    // Cleared together with sticks_: an index must mean the same joystick in both lists.
    joysticks_.clear();
    // The handler leaves the window itself (a window that went first has already let it go).
    handler_.reset();
    if (startedTextInput_) SDL_StopTextInput();
    // A held pointer would stay hidden and captured on the desktop after the device is gone.
    if (SDL_GetRelativeMouseMode()) SDL_SetRelativeMouseMode(SDL_FALSE);
    if (hapticSubsystem_) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    if (joystickSubsystem_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    startedTextInput_ = hapticSubsystem_ = joystickSubsystem_ = false;

    // From here on the buffered state goes back to its defaults, so a later Init does not begin
    // with old keys, motion, listeners or an awaited cursor move.
    ReleaseAll();
    pending_.clear();
    pendingMotion_ = MouseMotion();
    motion_ = MouseMotion();
    keyboard_ = DeviceState();
    mouse_ = DeviceState();
    cursor_ = CursorPosition();
    cursorScale_ = CursorScale();
    cursorOffsetX_ = cursorOffsetY_ = 0;
    textListeners_.clear();
    warpPending_ = false;
    appWindow_ = nullptr;
    initialised_ = false;
}

// ---- events -------------------------------------------------------------------------------------

bool SdlInputDevice::IsOurWindow(uint32_t windowId) const {
    // Events pushed without a window belong to the one window there is.
    return windowId == 0 || (appWindow_ && windowId == appWindow_->GetWindowId());
}

void SdlInputDevice::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (!IsOurWindow(event.key.windowID) || event.key.repeat || !focused_) return;
            // A scancode names the key's place on the keyboard and not its letter, so a key keeps
            // its engine code under every layout.
            const SDL_Scancode scancode = event.key.keysym.scancode;
            const int32_t code = KeyCodeFromSdlScancode(scancode);
            if (code == kKeyNone) {
                LogDebug("ENGINE: key %d (%s) has no key code", static_cast<int32_t>(scancode),
                         SDL_GetScancodeName(scancode));
                return;
            }
            QueueButton(code, event.type == SDL_KEYDOWN);
            return;
        }
        case SDL_MOUSEMOTION:
            if (!IsOurWindow(event.motion.windowID)) return;
            // The place is stored even without the focus and even for the device's own cursor
            // move; only the movement queued below depends on those.
            mouseX_ = event.motion.x;
            mouseY_ = event.motion.y;
            // This is the echo of SetCursorPosition. After a move to client pixel (400, 300), an
            // event at exactly that place ends the wait and queues no motion; an event at another
            // place counts as the player's and the wait goes on.
            if (warpPending_ && event.motion.x == warpX_ && event.motion.y == warpY_) {
                warpPending_ = false;
                return;
            }
            if (focused_)
                QueueMouseMotion(static_cast<float>(event.motion.xrel), static_cast<float>(event.motion.yrel),
                                 0);
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            OnMouseButton(event.button);
            return;
        case SDL_MOUSEWHEEL: {
            if (!IsOurWindow(event.wheel.windowID) || !focused_) return;
            // SDL counts notches away from the user; the engine counts toward the user.
            float notches =
                event.wheel.preciseY != 0.0f ? event.wheel.preciseY : static_cast<float>(event.wheel.y);
            // A flipped direction means the system has already reversed the sign, so it is turned
            // back first. One ordinary notch away from the user is 1 and is queued as -120; toward
            // the user, -1 becomes 120.
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            QueueMouseMotion(0, 0, -notches * kWheelNotch);
            return;
        }
        case SDL_WINDOWEVENT:
            OnWindowEvent(event.window);
            return;
        case SDL_JOYAXISMOTION: {
            const int32_t s = StickOf(event.jaxis.which);
            // The focus is not tested here, unlike for buttons and hats. Axes past the eighth have
            // no place in the engine and are dropped.
            if (s < 0 || event.jaxis.axis >= kAxisCount) return;
            SetJoystickAxis(s, event.jaxis.axis, ScaleAxis(event.jaxis.value));
            return;
        }
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP: {
            const int32_t s = StickOf(event.jbutton.which);
            if (s < 0 || !focused_ || event.jbutton.button >= kJoystickButtons) return;
            QueueButton(JoystickButtonCode(s, event.jbutton.button), event.type == SDL_JOYBUTTONDOWN);
            return;
        }
        case SDL_JOYHATMOTION: {
            const int32_t s = StickOf(event.jhat.which);
            // Without the focus the new hat position is not stored either, so stick.hats stays
            // centred, as OnWindowEvent left it.
            if (s < 0 || !focused_) return;
            Stick& stick = sticks_[static_cast<size_t>(s)];
            if (event.jhat.hat >= stick.hats.size()) return;
            // SDL reports a hat as one set of direction bits, so presses and releases come from
            // comparing the old set with the new. From up to up and right, only right changes and
            // is queued as a press; back to the centre, both are queued as releases.
            const uint8_t before = stick.hats[event.jhat.hat];
            const uint8_t now = event.jhat.value;
            stick.hats[event.jhat.hat] = now;
            for (int32_t d = 0; d < 4; ++d) {
                const uint8_t bit = kHatDirections[d];
                if ((before & bit) == (now & bit)) continue;
                // With 10 buttons on the stick, right (d = 1) on hat 1 is 10 + 4 + 1 = 15.
                const int32_t button = stick.buttonCount + 4 * event.jhat.hat + d;
                if (button < kJoystickButtons) QueueButton(JoystickButtonCode(s, button), (now & bit) != 0);
            }
            return;
        }
        // A game controller is a joystick too; whichever announcement comes first opens it.
        case SDL_JOYDEVICEADDED:
            // For an added device, which is SDL's current device index; for a removed one it is
            // the instance id. That is why OpenJoystick and CloseJoystick take different
            // arguments.
            if (joystickSubsystem_) OpenJoystick(event.jdevice.which);
            return;
        case SDL_CONTROLLERDEVICEADDED:
            if (joystickSubsystem_) OpenJoystick(event.cdevice.which);
            return;
        case SDL_JOYDEVICEREMOVED:
            CloseJoystick(event.jdevice.which);
            return;
        case SDL_CONTROLLERDEVICEREMOVED:
            CloseJoystick(event.cdevice.which);
            return;
        default:
            return;
    }
}

void SdlInputDevice::OnWindowEvent(const SDL_WindowEvent& event) {
    if (!IsOurWindow(event.windowID)) return;
    switch (event.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Without the focus nothing is held: the key-up events go to another window.
            focused_ = false;
            // Releasing alone is not enough: presses still in the queue would be applied by a
            // later Update and stay held, as their releases never arrive here. So the queue and
            // the gathered motion go too.
            ReleaseAll();
            pending_.clear();
            pendingMotion_ = MouseMotion();
            // Centred hats make the next hat event after the focus returns compare with nothing
            // held, so a direction still pushed then counts as a new press.
            for (Stick& s : sticks_)
                std::fill(s.hats.begin(), s.hats.end(), 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            focused_ = true;
            break;
        case SDL_WINDOWEVENT_ENTER:
            mouseInWindow_ = true;
            break;
        case SDL_WINDOWEVENT_LEAVE:
            mouseInWindow_ = false;
            break;
        default:
            break;
    }
}

void SdlInputDevice::OnMouseButton(const SDL_MouseButtonEvent& event) {
    if (!IsOurWindow(event.windowID) || !focused_) return;
    const int32_t b = MouseButtonIndex(event.button);
    if (b < 0) {
        LogDebug("ENGINE: mouse button %d has no key code", static_cast<int32_t>(event.button));
        return;
    }
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    // Stored before the test below, so even a dropped press moves the known place and Update can
    // see that the cursor is outside.
    mouseX_ = event.x;
    mouseY_ = event.y;
    if (!fullScreen_) {
        // A click outside the client area is not the game's.
        const bool inside = appWindow_ && event.x >= 0 && event.y >= 0 &&
                            event.x < appWindow_->ClientWidth() && event.y < appWindow_->ClientHeight();
        // Only presses are dropped. A release outside is passed on, so that a drag which ends
        // beyond the edge does not leave its button held. In a client area 800 wide, x = 799 is
        // the last place inside.
        if (down && !inside) return;
    }
    QueueButton(kMouseButtonFirst + b, down);
}

// ---- joysticks ------------------------------------------------------------------------------------

int32_t SdlInputDevice::StickOf(SDL_JoystickID instance) const {
    for (size_t i = 0; i < sticks_.size(); ++i)
        if (sticks_[i].joystick && sticks_[i].instance == instance) return static_cast<int32_t>(i);
    return -1;
}

void SdlInputDevice::OpenJoystick(int deviceIndex) {
    // The device index shifts as joysticks come and go, while the instance id stays with one
    // connection, so the id is what gets remembered.
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // SDL announces the joysticks that Init opened as well.
    if (instance < 0 || StickOf(instance) >= 0) return;
    SDL_Joystick* joystick = SDL_JoystickOpen(deviceIndex);
    if (!joystick) {
        LogMessage("ENGINE: joystick %d could not be opened: %s", deviceIndex, SDL_GetError());
        return;
    }
    const SDL_JoystickGUID guid = SDL_JoystickGetGUID(joystick);
    const char* sdlName = SDL_JoystickName(joystick);
    const WString name = FromUtf8(sdlName ? sdlName : "");

    // An unplugged joystick of the same product gives its place back, so its bindings still hold.
    int32_t slot = -1;
    for (size_t i = 0; i < sticks_.size() && slot < 0; ++i)
        if (!sticks_[i].joystick && SDL_memcmp(&sticks_[i].guid, &guid, sizeof guid) == 0)
            slot = static_cast<int32_t>(i);
    // Only a new slot needs this test. Besides the limit it demands that both lists have the same
    // length, since appending to unequal lists would give one joystick two different indices.
    if (slot < 0 && (GetJoystickCount() >= kMaxJoysticks || sticks_.size() != joysticks_.size())) {
        LogMessage("ENGINE: joystick ^1%s^7 left out: there are %d joysticks already", name,
                   GetJoystickCount());
        SDL_JoystickClose(joystick);
        return;
    }
    const int32_t index = slot >= 0 ? slot : GetJoystickCount();
    LogDebug("ENGINE: Setting up joystick %d", index);

    // The device's identity: a serial number or a device path where SDL knows one, else its place
    // among the joysticks of its product.
    char guidText[33] = {};
    SDL_JoystickGetGUIDString(guid, guidText, sizeof guidText);
    std::string identity = guidText;
    const char* serial = SDL_JoystickGetSerial(joystick);
    const char* path = SDL_JoystickPath(joystick);
    if (serial && *serial) {
        identity += std::string("/serial/") + serial;
    } else if (path && *path) {
        identity += std::string("/path/") + path;
    } else {
        // Counts the earlier slots of the same product, unplugged ones included, as they keep
        // their GUID. With products A, B, A in slots 0 to 2, slot 2 gets ordinal 1, and gets it
        // again when it is refilled.
        int32_t ordinal = 0;
        for (int32_t i = 0; i < index; ++i)
            if (SDL_memcmp(&sticks_[static_cast<size_t>(i)].guid, &guid, sizeof guid) == 0) ++ordinal;
        identity += "/" + std::to_string(ordinal);
    }
    const int32_t productHash = static_cast<int32_t>(HashBuffer(0, guid.data, sizeof guid.data));
    // Hashes the whole identity text, so any change to how that text is put together changes the
    // instance hash of every joystick.
    const int32_t instanceHash = static_cast<int32_t>(HashBuffer(0, identity.data(), identity.size()));

    if (slot < 0) {
        AddJoystick(name, productHash, instanceHash);
        sticks_.emplace_back();
    } else {
        // The slot may now hold another unit of the same product with its own serial number or
        // path, so name and hashes are written anew.
        Joystick& j = joysticks_[static_cast<size_t>(slot)];
        j.name = name;
        j.productHash = productHash;
        j.instanceHash = instanceHash;
    }
    // Taken only after emplace_back, which may move the elements and leave an earlier reference
    // dangling.
    Stick& stick = sticks_[static_cast<size_t>(index)];
    stick.joystick = joystick;
    stick.instance = instance;
    stick.guid = guid;
    // SDL answers a negative number on failure, which counts as no buttons; hats are treated
    // alike, and for axes the loop below simply does not run.
    stick.buttonCount = std::max(0, SDL_JoystickNumButtons(joystick));
    stick.hats.assign(static_cast<size_t>(std::max(0, SDL_JoystickNumHats(joystick))), 0);
    const int axes = std::min(kAxisCount, SDL_JoystickNumAxes(joystick));
    // Axis events come only when something moves, so a throttle already pushed forward would read
    // as 0 until touched if its position were not fetched here.
    for (int a = 0; a < axes; ++a)
        SetJoystickAxis(index, a, ScaleAxis(SDL_JoystickGetAxis(joystick, a)));
    // An empty opener is allowed and means no motors; calling an empty std::function would throw.
    stick.haptic = hapticOpener_ ? hapticOpener_(joystick) : nullptr;
    LogDebug("ENGINE: Joystick %d set up", index);
}

// Leaves guid and buttonCount as they are: OpenJoystick knows a returning product by the first,
// and HatButtonBase still answers from the second. The slot itself stays, so the indices of the
// other joysticks do not move.
void SdlInputDevice::CloseStick(Stick& stick) {
    // The motors go first: effects the game still holds find them gone and do nothing.
    stick.haptic.reset();
    if (stick.joystick) SDL_JoystickClose(stick.joystick);
    stick.joystick = nullptr;
    stick.instance = -1;
    std::fill(stick.hats.begin(), stick.hats.end(), 0);
}

void SdlInputDevice::CloseJoystick(SDL_JoystickID instance) {
    const int32_t s = StickOf(instance);
    // A game controller is reported as removed twice, once as joystick and once as controller; the
    // second report finds no open stick and ends here.
    if (s < 0) return;
    CloseStick(sticks_[static_cast<size_t>(s)]);
    Joystick& j = joysticks_[static_cast<size_t>(s)];
    LogMessage("ENGINE: joystick %d (%s) was unplugged", s, j.name);
    std::fill(std::begin(j.state.buttons), std::end(j.state.buttons), 0);
    std::fill(std::begin(j.pendingAxes), std::end(j.pendingAxes), 0.0f);
    j.device.last = kKeyNone;
    const int32_t first = JoystickButtonCode(s, 0);
    // Queued events of this joystick go as well, or a press still waiting would be applied after
    // the buttons were cleared and nothing would release it.
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [first](const Event& e) {
                                      return e.code >= first && e.code < first + kJoystickStride;
                                  }),
                   pending_.end());
}

// Differs from comparing with GetJoystickCount, which still counts the places of unplugged
// joysticks.
bool SdlInputDevice::IsJoystickConnected(int32_t joystick) const {
    return joystick >= 0 && static_cast<size_t>(joystick) < sticks_.size() &&
           sticks_[static_cast<size_t>(joystick)].joystick != nullptr;
}

int32_t SdlInputDevice::HatButtonBase(int32_t joystick) const {
    if (joystick < 0 || static_cast<size_t>(joystick) >= sticks_.size()) return -1;
    const Stick& s = sticks_[static_cast<size_t>(joystick)];
    return s.hats.empty() ? -1 : s.buttonCount;
}

// ---- update and cursor --------------------------------------------------------------------------

void SdlInputDevice::BackBufferSize(int32_t* width, int32_t* height) const {
    int32_t w = 0, h = 0;
    if (EngineAccess* engine = CurrentEngine())
        if (VideoDevice* video = engine->GetVideoDevice()) {
            w = video->GetBackBufferWidth();
            h = video->GetBackBufferHeight();
        }
    // One size that is zero or less discards both, so width and height come from the same source.
    // The result is at least 1 by 1, which lets PlaceCursor divide by it.
    if (w <= 0 || h <= 0) {
        w = appWindow_ ? appWindow_->ClientWidth() : 0;
        h = appWindow_ ? appWindow_->ClientHeight() : 0;
    }
    *width = std::max(1, w);
    *height = std::max(1, h);
}

void SdlInputDevice::Update(float dt) {
    if (!initialised_) {
        BufferedInputDevice::Update(dt);
        return;
    }
    // The motion event of a cursor move comes with the next pump; one that never comes is not waited for.
    if (warpPending_ && ++warpUpdates_ > 1) warpPending_ = false;
    if (fullScreen_) {
        cursorInside_ = true;
    } else {
        cursorInside_ = mouseInWindow_ && mouseX_ >= 0 && mouseY_ >= 0 &&
                        mouseX_ < appWindow_->ClientWidth() && mouseY_ < appWindow_->ClientHeight();
    }
    // With the cursor outside, this update's clicks were not the game's, and nothing stays held.
    if (!cursorInside_) {
        // Must come before the base class's Update, so that it does not find these clicks in the
        // queue; the release then frees buttons pressed in earlier updates.
        DropPendingMouseButtons();
        ReleaseMouseButtons();
    }
    BufferedInputDevice::Update(dt);
    for (Stick& s : sticks_)
        if (s.haptic) s.haptic->Update(dt);
}

// Maps the pointer from client to back-buffer pixels. If a 640 by 480 frame is shown 1440 by 1080
// with its left edge at 240, both scales are 2.25 and client place (960, 540) becomes ((960 - 240)
// / 2.25, 540 / 2.25) = (320, 240). Over the left bar the result is negative, which is why
// ClampCursor follows.
void SdlInputDevice::PlaceCursor() {
    if (!appWindow_) {
        BufferedInputDevice::PlaceCursor();
        return;
    }
    int32_t bw = 0, bh = 0;
    BackBufferSize(&bw, &bh);
    const int32_t cw = std::max(1, appWindow_->ClientWidth());
    const int32_t ch = std::max(1, appWindow_->ClientHeight());
    // The frame shows where the video device puts it: as large as fits, between bars.
    const platform::WindowRect area = platform::FitFrameInWindow(bw, bh, cw, ch);
    cursorScale_.x = static_cast<float>(std::max(1, area.Width())) / static_cast<float>(bw);
    cursorScale_.y = static_cast<float>(std::max(1, area.Height())) / static_cast<float>(bh);
    cursorOffsetX_ = area.left;
    cursorOffsetY_ = area.top;
    cursor_.x = static_cast<int32_t>(static_cast<float>(mouseX_ - cursorOffsetX_) / cursorScale_.x);
    cursor_.y = static_cast<int32_t>(static_cast<float>(mouseY_ - cursorOffsetY_) / cursorScale_.y);
    ClampCursor(bw, bh);
}

void SdlInputDevice::SetCursorPosition(int32_t x, int32_t y) {
    BufferedInputDevice::SetCursorPosition(x, y);
    if (!appWindow_) return;
    // The reverse of PlaceCursor, with the scale and offsets it last stored: at scale 2.25 and
    // offset 240, x = 320 becomes 240 + 720 = 960.
    warpX_ = cursorOffsetX_ + static_cast<int32_t>(std::lround(static_cast<float>(x) * cursorScale_.x));
    warpY_ = cursorOffsetY_ + static_cast<int32_t>(std::lround(static_cast<float>(y) * cursorScale_.y));
    warpPending_ = true;
    warpUpdates_ = 0;
    // The new place counts at once, so a PlaceCursor that runs before the motion event arrives
    // does not put the cursor back.
    mouseX_ = warpX_;
    mouseY_ = warpY_;
    appWindow_->SetCursorPosition(warpX_, warpY_);
}

// ---- keys and force feedback ---------------------------------------------------------------------

WString SdlInputDevice::KeyboardKeyName(int32_t code) {
    // The name follows the current keyboard layout: code 16 is the place of Q, and a French layout
    // shows it as A. Keys that have no name there take the fixed name of their scancode.
    const SDL_Scancode scancode = SdlScancodeFromKeyCode(code);
    if (scancode == SDL_SCANCODE_UNKNOWN) return WString();
    const char* name = SDL_GetKeyName(SDL_GetKeyFromScancode(scancode));
    if (!name || !*name) name = SDL_GetScancodeName(scancode);
    return FromUtf8(name ? name : "");
}

std::unique_ptr<ForceFeedbackEffect> SdlInputDevice::CreateEffect(int32_t joystick, WStringView file) {
    // A weak pointer, so an effect the game keeps does not hold the motors of an unplugged
    // joystick open.
    std::weak_ptr<HapticDevice> motors;
    if (joystick < 0 || joystick >= GetJoystickCount() || static_cast<size_t>(joystick) >= sticks_.size())
        LogDetail("Force feedback: there is no joystick %d for ^1%s^7", joystick, file);
    else if (!sticks_[static_cast<size_t>(joystick)].haptic)
        LogDetail("Force feedback: joystick %d has no force feedback for ^1%s^7", joystick, file);
    else
        motors = sticks_[static_cast<size_t>(joystick)].haptic;
    std::vector<EffectParams> effects;
    // The file is read only when there are motors to play it. Otherwise the caller still gets an
    // effect object, without parameters, and need not test for null.
    if (!motors.expired()) effects = ReadEffectFile(file);
    return std::make_unique<HapticEffect>(motors, std::move(effects));
}

}  // namespace zr
