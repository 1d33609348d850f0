// The music node and the one music player that every music node shares.
//
// The player keeps a playlist of music files, the index of the current track and the track itself,
// all under one lock. Its thread (a std::thread started by the first music node made, joined by
// Shutdown) opens and starts the track whenever a node asks it to (StartMusic): a streamed, non-3D
// sound of the audio device in the music sound group, playing in a loop. Nodes on the game's
// thread stop the track (reset, destroy) and step through the playlist (the "PrevTrackKey" and
// "NextTrackKey" bindings). A track is released exactly once, under the lock, by whichever thread
// replaces or stops it; without an audio device nothing is created.
//
// A node names one music file, or leaves the choice to the "MusicPreference" setting: a music
// folder (as the folder search names it, "Music\Demo"), or "Random" for any folder under "Music"
// that holds music.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/strings.h"
#include "mission/nodes/trigger.h"

namespace zr {

class AudioDevice;
class Sound;
class zrPlayMusic;

class MusicPlayer {
public:
    static MusicPlayer& Instance();

    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // Starts the thread unless it runs.
    void EnsureThread();
    // Stops the thread (after the track it is opening), then stops and releases the current track.
    // The program calls it before its audio device goes; a later music node starts the thread again.
    void Shutdown();

    // Rebuilds the playlist when needed and wakes the thread to open the track at the index with
    // the device (null: nothing is opened).
    void StartMusic(const zrPlayMusic& node, AudioDevice* device);
    // Unless held: stops and releases the current track and advances the index (the next track
    // starts with the next StartMusic). game: whose device the caller knows to be alive.
    void StopMusic(GameMLP* game);
    // The track keys.
    void PreviousTrack(const zrPlayMusic& node, AudioDevice* device);
    void NextTrack(const zrPlayMusic& node, AudioDevice* device);
    // The options menu's restart after "MusicPreference" changed: every live node in turn empties
    // the playlist and starts the music.
    void RestartAll();
    // Sets the volume of the current track (and drops its 3D placement when asked).
    void SetTrackVolume(float volume, bool make2D);

    void AddLiveNode(zrPlayMusic* node);
    void RemoveLiveNode(zrPlayMusic* node);

    // While set (the replay player restarting a mission), nodes neither stop, advance nor restart
    // the music.
    void SetHold(bool hold) { hold_.store(hold); }
    bool IsHeld() const { return hold_.load(); }

    // ---- state (tests, diagnostics) ------------------------------------------------------------
    std::vector<WString> GetPlaylist();
    int32_t GetTrackIndex();
    Sound* GetCurrentTrack();
    bool ThreadRunning();
    // Waits until the thread has handled every request; false when the time ran out.
    bool WaitUntilIdle(double seconds);
    // Empties the playlist and sets the index to 0 (tests start from a known state).
    void ClearPlaylist();

    // The music files of a folder: its Ogg Vorbis, WMA, MP3 and M4A files, then its subfolders'.
    static std::vector<WString> CollectMusicFiles(WStringView folder);

private:
    MusicPlayer() = default;
    ~MusicPlayer();

    void Run();
    // Under the lock.
    void ReleaseCurrentLocked();
    void WakeLocked(AudioDevice* device);
    void RebuildPlaylistLocked(const zrPlayMusic& node);

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::thread thread_;
    bool threadRunning_ = false;
    bool quit_ = false;
    bool pending_ = false;
    bool busy_ = false;
    uint64_t generation_ = 0;
    AudioDevice* requestDevice_ = nullptr;

    std::vector<WString> playlist_;
    int32_t trackIndex_ = 0;
    Sound* currentTrack_ = nullptr;
    AudioDevice* trackDevice_ = nullptr;
    std::vector<zrPlayMusic*> liveNodes_;
    std::atomic<bool> hold_{false};
};

class zrPlayMusic : public zrTrigger {
    ZR_ENTITY_CLASS(zrPlayMusic, zrTrigger)
public:
    zrPlayMusic();
    ~zrPlayMusic() override;

    // Stops the music, then removes the node.
    void RemoveObjectFromOwner() override;
    void OnUserInput(void* payload, int32_t size);
    void OnUpdate(void* payload, int32_t size);
    void OnTriggerReset(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    uint8_t musicStarted = 0;
    int32_t lastSender = 0;
    WString musicFile;
    float volume = 1.0f;
};

}  // namespace zr
