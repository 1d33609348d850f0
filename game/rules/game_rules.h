// The game object of a world: the game messages shown to the player (the first one shows; a new one
// replaces them and stays 6 seconds, the next waits 4), the local player record and the look-up of
// the world's named markers. zrProcessGame, the one the game process makes for every world, adds the
// hand-over of collision geometry to the physics world.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "actors/drivers/driver_services.h"
#include "core/math/quaternion.h"
#include "devices/audio/audio_device.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"

namespace zr {


class GameMLP;
class Shader;
class VideoDevice;
class zrCar;
class zrPlayer;

constexpr float kGameMessageTime = 6.0f;
constexpr float kGameMessageNextTime = 4.0f;

struct GameMessage {
    int32_t kind = 0;
    WString text;
};

// What FindMarker gives for a match.
struct MarkerMatch {
    WString rest;  // the name without the prefix
    Vector3 first;
    Vector3 second;
    Vector3 direction;  // normalise(first - second)
};

// Where a viewer is: the position and rotation of the entity the world is kept alive around.
struct ViewerRecord {
    int32_t entityId = 0;
    Vector3 position;
    Quaternion rotation;
};

class zrGame : public Entity, public ViewerList {
    ZR_ENTITY_ROOT_CLASS(zrGame)
public:
    zrGame();
    ~zrGame() override;

    // The language text of the id as a message; "Audio\<id>.WAV" plays once when it exists, at
    // the effects volume, in place of the voice still playing.
    void ShowMessage(int32_t kind, int32_t textId);
    void AddMessage(int32_t kind, WStringView text);
    const std::vector<GameMessage>& Messages() const { return messages_; }
    float GetMessageTimer() const { return messageTimer_; }

    // From start on, the first marker whose name begins with the prefix (any case): the index after
    // it, with *out filled; -1 when none (out untouched unless start was 0: then the prefix, zero
    // positions and the default direction).
    int32_t FindMarker(WStringView prefix, int32_t start, MarkerMatch* out) const;

    zrPlayer* GetLocalPlayer() const { return localPlayer_.get(); }
    // The voice of the message shown (its sound while it plays).
    const SoundHandle& GetVoice() const { return voice_; }

    // ---- viewers -----------------------------------------------------------------------------------
    // A record for the entity unless it has one (at its current pose once the entity writes it).
    void AddViewer(int32_t entityId);
    void RemoveViewer(int32_t entityId);
    // Writes the pose into the entity's record; nothing when it has none.
    void UpdateViewer(int32_t entityId, const Vector3& position, const Quaternion& rotation);
    const std::vector<ViewerRecord>& Viewers() const { return viewers_; }
    void GetViewerPositions(std::vector<Vector3>* positions) const override;
    GameMLP* GetGame() const { return game_; }

    void OnReset(void*);
    void OnUpdate(void* payload, int32_t size);

protected:
    GameMLP* game_ = nullptr;

private:
    void StopVoice();

    SoundHandle voice_;
    std::vector<GameMessage> messages_;
    std::vector<ViewerRecord> viewers_;
    float messageTimer_ = 0.0f;
    std::unique_ptr<zrPlayer> localPlayer_;
    // Records replaced by a reset: others may still point at them, so they stay until the game goes.
    std::vector<std::unique_ptr<zrPlayer>> oldPlayers_;
};

// The game object the game process makes for the world it runs (GameMLP::GetProcessGame).
class zrProcessGame : public zrGame {
    ZR_ENTITY_CLASS(zrProcessGame, zrGame)
public:
    // The game's viewers become the drivers' viewer list; the local player's car is one of them.
    explicit zrProcessGame(GameMLP* game);
    ~zrProcessGame() override;

    // The sprite shader of the mini-map's icons ("zrSprite_Map.ZRS"; null without a video device).
    Shader* GetMapIconShader() const { return mapIconShader_.get(); }
    // The car's driver learns the race network's node nearest to the car (as after a respawn).
    void PlaceDriverOnRoad(zrCar* car);

    // zrGeometryAdd / zrGeometryDel: the payload's collision object into or out of the game's
    // physics world.
    void AddGeometry(void* payload, int32_t size);
    void RemoveGeometry(void* payload, int32_t size);

private:
    std::unique_ptr<Shader> mapIconShader_;
    VideoDevice* mapIconDevice_ = nullptr;
};

}  // namespace zr
