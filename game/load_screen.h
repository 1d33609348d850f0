// The loading screen ("Loading"): pushed by a level load that needs a new world while a video
// device exists. One frame at a time it fades in, counts ten warm-up frames, runs the world's
// eight loading stages, reads the mission (ContinueLoad), on a network client reports its
// progress every quarter second and waits until the server says that everyone has loaded (a host
// serves its own socket meanwhile: it receives the reports and sends what it queued), fires
// the mission's start nodes, fades to black over half a second and makes the game process the top
// process; then the script that started the game goes on.
//
// A client that waits for the server gives up when the connection is lost or after LoadTimeout
// seconds (default 60) with a log line, and the game starts.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/engine/process/mlp.h"
#include "core/objects/entity.h"

namespace zr {

class Texture;
class zrGameContext;

constexpr float kLoadScreenReportInterval = 0.25f;
constexpr int32_t kLoadScreenWarmUpFrames = 10;
constexpr int32_t kLoadScreenMissionFrames = 10;
constexpr float kDefaultLoadTimeout = 60.0f;

class zrLoadScreen : public MLP, public Entity {
    ZR_ENTITY_ROOT_CLASS(zrLoadScreen)
public:
    // Picks a picture matching the pattern at random ("Loading.ZRT" when none matches) and loads it
    // with "LoadingBar.ZRT" when a video device exists.
    zrLoadScreen(WStringView picturePattern, zrGameContext* context);
    ~zrLoadScreen() override;

    void Update(float dt) override;
    void Render() override;
    // Index 0 reads the mission (the level load's second call); others do nothing.
    void ContinueLoad(int32_t index);

    float GetProgress() const { return progress_; }
    float GetFireTimer() const { return fireTimer_; }
    bool IsDone() const { return done_; }
    const WString& GetPictureName() const { return pictureName_; }
    const std::vector<int32_t>& GetStartNodes() const { return startNodes_; }

    // Pixels of a bar texture of that width shown at the progress (toward zero).
    static int32_t BarWidth(float textureWidth, float progress);
    // The picture for a pattern: one of the mounted files that match, else "Loading.ZRT".
    static WString PickPicture(WStringView pattern);

private:
    // One frame of the loading (Update flushes the host's socket after it).
    void Step(float dt);
    // Makes the game process the top process and lets the script go on.
    void SwitchToGame();

    std::unique_ptr<Texture> picture_;
    std::unique_ptr<Texture> bar_;
    WString pictureName_;
    float fireTimer_ = 0.0f;
    float progress_ = 0.0f;
    int32_t warmUp_ = 0;
    int32_t missionCounter_ = 0;
    zrGameContext* context_;
    float reportTimer_ = 0.0f;
    float waitTime_ = 0.0f;
    bool waitEnded_ = false;
    std::vector<int32_t> startNodes_;
    bool done_ = false;
};

}  // namespace zr
