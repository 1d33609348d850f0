#include "devices/movie/movie.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/engine/process/engine_access.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/media_decoder.h"
#include "devices/movie/movie_decoder.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "platform/window/app_window.h"

namespace zr {

namespace {

// A streamed sound begins with a quarter of its one-second ring quiet while the first part of the
// file is read: the pictures wait that long for the sound.
constexpr double kSoundLeadIn = 0.25;
// The window's messages are pumped at least this often while the player waits.
constexpr int64_t kMaxWaitMilliseconds = 10;
// Late pictures are skipped only while the screen has changed within this time, so a movie that
// cannot be decoded in real time still moves.
constexpr double kMaxPictureGap = 0.2;

int32_t EscapeAfterFromEnvironment() {
    const char* text = std::getenv(zrMovie::kEscapeAfterVariable);
    if (!text) return 0;
    int32_t n = 0;
    const auto [end, error] = std::from_chars(text, text + std::strlen(text), n);
    return error == std::errc() && end != text && n > 0 ? n : 0;
}

// Puts an Escape press and release on the window's event queue, as a key on the keyboard does.
void PressEscape(WindowBase& window) {
    platform::AppWindow* w = window.GetPlatformWindow();
    if (!w) return;
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = w->GetWindowId();
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    e.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

// The movie's sound on the audio device, stopped and let go at the end.
class MovieSound {
public:
    MovieSound(AudioDevice* device, const MovieDecoder& movie) : device_(device) {
        if (!device_ || !movie.HasSound()) return;
        auto media = std::make_unique<MediaDecoder>(movie.GetName(), Files().Open(movie.GetName()));
        if (!media->IsValid()) return;  // logged; the movie plays silently
        SoundRequest request;
        request.fileName = movie.GetName();
        request.streamed = true;
        request.decoder = media.release();
        sound_ = device_->CreateSound(request);
        if (!sound_) return;
        sound_->SetIgnoreTimeScale(true);
        length_ = sound_->GetLength();
    }
    ~MovieSound() {
        if (!sound_) return;
        sound_->Stop();
        device_->DestroySound(sound_);
    }
    void Stop() {
        if (sound_) sound_->Stop();
    }
    MovieSound(const MovieSound&) = delete;
    MovieSound& operator=(const MovieSound&) = delete;

    bool Exists() const { return sound_ != nullptr; }
    void Play() {
        if (sound_) sound_->Play(false);
    }
    double Length() const { return length_; }

private:
    AudioDevice* device_;
    Sound* sound_ = nullptr;
    double length_ = 0.0;
};

// The picture on the screen: a dynamic texture of the movie's size, drawn over the whole back
// buffer. The 2D drawing state it changes is put back at the end.
class MovieScreen {
public:
    MovieScreen(VideoDevice& video, SpriteRenderer& sprites) : video_(video), sprites_(sprites) {
        oldViewport_ = video_.GetViewportRect();
        oldTransform_ = sprites_.GetTransform();
        oldOffset_ = sprites_.GetDrawingOffset();
    }
    ~MovieScreen() {
        texture_.reset();
        video_.SetViewport(nullptr, oldViewport_, 0.0f, 1.0f);
        sprites_.SetTransform(oldTransform_);
        sprites_.SetDrawingOffset(oldOffset_);
    }
    MovieScreen(const MovieScreen&) = delete;
    MovieScreen& operator=(const MovieScreen&) = delete;

    // False (with the reason) when the picture cannot be shown.
    bool Create(int32_t width, int32_t height, WString* reason) {
        if (video_.GetBackBufferWidth() <= 0 || video_.GetBackBufferHeight() <= 0) {
            *reason = u"the screen has no size";
            return false;
        }
        TextureDesc desc;
        desc.format = kFormatA8R8G8B8;
        desc.type = kTextureType2D;
        desc.imageWidth = width;
        desc.imageHeight = height;
        desc.levels = 1;
        desc.dynamic = 1;
        texture_.reset(video_.CreateTexture(desc));
        if (!texture_) {
            *reason = FormatString("no texture of %d x %d pixels can be made", width, height);
            return false;
        }
        // Edges are not blended with the opposite side when the picture is stretched.
        texture_->SetAddressU(kAddressClamp);
        texture_->SetAddressV(kAddressClamp);
        texture_->SetFilter(true);
        texture_->SetMipFilter(false);
        width_ = width;
        height_ = height;
        return true;
    }

    // Shows one picture (rows top first) over the whole screen.
    void Show(const uint32_t* pixels) {
        const LockedBits bits{const_cast<uint32_t*>(pixels), width_ * 4};
        texture_->LoadFromMemory(TextureRect{0, 0, width_, height_}, 0, bits, kFormatA8R8G8B8);
        const RectF screen{0.0f, 0.0f, static_cast<float>(video_.GetBackBufferWidth()),
                           static_cast<float>(video_.GetBackBufferHeight())};
        video_.BeginScene();
        video_.SetViewport(nullptr, screen, 0.0f, 1.0f);
        sprites_.SetTransform(Matrix4());
        sprites_.SetDrawingOffset(Vector2(0.0f, 0.0f));
        video_.Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
        // The 2D drawing maps texels to pixels one to one (texel centres on pixel centres). Stretched,
        // the source moves by the difference, so that each pixel samples the picture where its
        // centre falls and the picture neither shifts nor runs past its edges.
        const float w = static_cast<float>(width_), h = static_cast<float>(height_);
        const float dx = 0.5f * w / screen.right - 0.5f, dy = 0.5f * h / screen.bottom - 0.5f;
        sprites_.DrawQuad(texture_.get(), RectF{dx, dy, w + dx, h + dy}, screen, ColorF{1, 1, 1, 1},
                          sprites_.GetSolidShader());
        video_.EndScene();
        video_.Present();
    }

private:
    VideoDevice& video_;
    SpriteRenderer& sprites_;
    std::unique_ptr<Texture> texture_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    RectF oldViewport_;
    Matrix4 oldTransform_;
    Vector2 oldOffset_;
};

// Removes the key handler however playback ends.
class ScopedHandler {
public:
    explicit ScopedHandler(WindowMessageHandler* handler) : handler_(handler) {
        WindowBase::AddHandler(handler_);
    }
    ~ScopedHandler() { WindowBase::RemoveHandler(handler_); }
    ScopedHandler(const ScopedHandler&) = delete;
    ScopedHandler& operator=(const ScopedHandler&) = delete;

private:
    WindowMessageHandler* handler_;
};

const char* EndingText(zrMovie::Ending ending) {
    switch (ending) {
        case zrMovie::Ending::kFinished:
            return "finished";
        case zrMovie::Ending::kStopped:
            return "stopped by a key";
        case zrMovie::Ending::kClosing:
            return "stopped: the program is closing";
        default:
            return "not shown";
    }
}

}  // namespace

intptr_t MovieKeyHandler::Handle(WindowBase& window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == kMsgKeyDown && (wParam == kVkEscape || wParam == kVkReturn)) movie_.Stop();
    return 0;
}

zrMovie::zrMovie(WStringView fileName, MovieHost host, Clock& clock)
    : MLP(u"zrMovie"), fileName_(fileName), host_(std::move(host)), clock_(clock) {}

zrMovie::~zrMovie() = default;

void zrMovie::Activate() {
    if (played_) return;
    played_ = true;
    WindowBase* window = host_.engine ? host_.engine->GetWindow() : nullptr;
    if (window) {
        ending_ = Play(*window);
    } else {
        LogMessage("zrMovie: ^1%s^7 cannot be shown: there is no window", fileName_);
        ending_ = Ending::kFailed;
    }
    // The time spent playing is no frame's time.
    if (host_.engine) host_.engine->RestartFrameTimer();
    if (host_.releaseScript) host_.releaseScript();
}

void zrMovie::Update(float dt) {
    if (playing_ || !host_.engine) return;
    MLP* beneath = host_.processBeneath ? host_.processBeneath(this) : nullptr;
    host_.engine->SetTopMLP(beneath, true);
}

zrMovie::Ending zrMovie::Play(WindowBase& window) {
    framesShown_ = 0;
    VideoDevice* video = host_.engine ? host_.engine->GetVideoDevice() : nullptr;
    SpriteRenderer* sprites = GetSpriteRenderer();
    if (!video || !sprites || &sprites->GetDevice() != video) {
        LogMessage("zrMovie: ^1%s^7 cannot be shown: there is no video device to draw it with", fileName_);
        return Ending::kFailed;
    }
    MovieDecoder decoder(fileName_);
    if (!decoder.IsValid()) return Ending::kFailed;  // logged
    MovieScreen screen(*video, *sprites);
    WString reason;
    if (!screen.Create(decoder.GetWidth(), decoder.GetHeight(), &reason)) {
        LogMessage("zrMovie: ^1%s^7 cannot be shown: %s", fileName_, reason);
        return Ending::kFailed;
    }
    MovieSound sound(host_.engine->GetAudioDevice(), decoder);
    MovieKeyHandler keys(*this);
    ScopedHandler handler(&keys);
    const int32_t escapeAfter = EscapeAfterFromEnvironment();
    LogDetail("zrMovie: playing %s (%d x %d%s)", fileName_, decoder.GetWidth(), decoder.GetHeight(),
              sound.Exists() ? u", with sound" : u"");

    const double start = clock_.Seconds();
    const double leadIn = sound.Exists() ? kSoundLeadIn : 0.0;
    sound.Play();
    playing_ = true;
    bool pictureWaiting = false;  // a decoded picture waits for its time
    bool picturesEnded = false;
    double endTime = sound.Length();  // in movie time; the pictures may make it later
    double lastShownAt = start;
    int32_t skipped = 0;
    Ending ending = Ending::kFinished;
    for (;;) {
        window.PumpMessages();
        if (!playing_) {
            ending = Ending::kStopped;
            break;
        }
        if (!host_.engine->IsRunning()) {
            ending = Ending::kClosing;
            break;
        }
        const double now = clock_.Seconds();
        const double t = now - start - leadIn;

        // The picture to show now, if any: the first at once, later ones at their time; a picture
        // whose successor is due as well is skipped.
        bool show = false;
        while (!picturesEnded) {
            if (!pictureWaiting) {
                pictureWaiting = decoder.NextFrame();
                if (!pictureWaiting) {
                    picturesEnded = true;
                    break;
                }
                endTime = std::max(endTime, decoder.GetFrameTime() + decoder.GetFrameDuration());
            }
            const double due = decoder.GetFrameTime();
            if (framesShown_ > 0 && due > t) break;
            // Late: skipped when the picture after it is due as well (the last picture never is).
            double nextDue = 0.0;
            if (framesShown_ > 0 && t > due && now - lastShownAt < kMaxPictureGap &&
                decoder.PeekNextFrameTime(&nextDue) && t >= nextDue) {
                pictureWaiting = false;
                ++skipped;
                continue;
            }
            show = true;
            break;
        }
        if (show) {
            pictureWaiting = false;
            if (const uint32_t* pixels = decoder.GetPixels()) {
                screen.Show(pixels);
                ++framesShown_;
                lastShownAt = now;
                if (framesShown_ == escapeAfter) PressEscape(window);
            }
            continue;
        }
        if (picturesEnded && t >= endTime) break;

        // Wait for the next picture or the end, pumping the messages meanwhile.
        const double next = picturesEnded ? endTime : decoder.GetFrameTime();
        const double waitMs = std::ceil((next - t) * 1000.0);
        clock_.SleepMilliseconds(
            static_cast<int64_t>(std::clamp(waitMs, 1.0, static_cast<double>(kMaxWaitMilliseconds))));
    }
    playing_ = false;
    sound.Stop();
    // Where in the movie it ended (its time runs from where the sound starts to be heard).
    const double at = std::max(clock_.Seconds() - start - leadIn, 0.0);
    LogDetail("zrMovie: %s %s after %d pictures (%d skipped) at %.2f s", fileName_,
              WidenString(EndingText(ending)), framesShown_, skipped, at);
    return ending;
}

MLP* NewestStackedOtherThan(const std::vector<MLP*>& stack, const MLP* self) {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (*it != self) return *it;
    return nullptr;
}

std::unique_ptr<MLP> CreateMovie(const WString& argument, const MovieHost& host) {
    return std::make_unique<zrMovie>(WideTrim(argument), host);
}

}  // namespace zr
