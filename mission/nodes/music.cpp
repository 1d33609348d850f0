/*
 * Plays background music through one process-wide player whose worker thread opens the tracks. A
 * trigger makes the node list itself as live and ask for music; the request rebuilds the playlist,
 * marks work pending and wakes the thread, which releases the old track, opens the new one without
 * holding the lock and starts it. The lock guards the playlist, index, current track and live
 * nodes, and methods ending in Locked expect it to be held. A generation counter, raised by
 * requests and stops, tells the thread when the track it opened is no longer wanted.
 */
#include "mission/nodes/music.h"

#include <algorithm>
#include <chrono>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/option_table.h"
#include "core/base/random.h"
#include "core/base/stream.h"
#include "core/base/text_tree.h"
#include "core/objects/dump.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"
#include "mission/nodes/mission_services.h"
#include "vehicles/control_bindings.h"

namespace zr {

namespace {

constexpr const char16_t* kMusicExtensions[] = {u"OGG", u"WMA", u"MP3", u"M4A"};
// Folders inside folders are searched this deep at most (a link back up would go on forever).
constexpr int32_t kMaxMusicFolderDepth = 8;

// Depth 0 is the folder asked for. A folder at depth 8 still gives its own files but is not
// searched further.
void Collect(WStringView folder, int32_t depth, std::vector<WString>& files) {
    for (const char16_t* extension : kMusicExtensions)
        Files().Find(files, WString(folder) + u"\\*." + extension, true, true);
    if (depth >= kMaxMusicFolderDepth) return;
    std::vector<WString> folders;
    Files().Find(folders, WString(folder) + u"\\*.", true, true);
    // A result that names the folder itself is passed over, or its files would be listed again at
    // each depth.
    for (const WString& sub : folders)
        if (!WideEqualsNoCase(sub, folder)) Collect(sub, depth + 1, files);
}

}  // namespace

// ---- MusicPlayer ---------------------------------------------------------------------------------

MusicPlayer& MusicPlayer::Instance() {
    static MusicPlayer player;
    return player;
}

MusicPlayer::~MusicPlayer() {
    // At exit the devices are gone already: only the thread is ended here.
    {
        std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Does nothing while a thread is running. After Shutdown it starts a new one, which is why quit_
// is cleared first.
void MusicPlayer::EnsureThread() {
    std::lock_guard<std::mutex> hold(lock_);
    if (threadRunning_) return;
    quit_ = false;
    threadRunning_ = true;
    thread_ = std::thread([this] { Run(); });
}

void MusicPlayer::Shutdown() {
    std::thread ending;
    {
        std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
        pending_ = false;
        ++generation_;
        // Moved out so that the join happens without the lock: Run needs the lock to wake and
        // leave its loop, and joining while holding it would never end.
        ending = std::move(thread_);
    }
    wake_.notify_all();
    if (ending.joinable()) ending.join();
    std::lock_guard<std::mutex> hold(lock_);
    // Stays true until the old thread has ended, so EnsureThread cannot start a second one beside
    // it.
    threadRunning_ = false;
    ReleaseCurrentLocked();
    liveNodes_.clear();
    idle_.notify_all();
}

void MusicPlayer::Run() {
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
        // The condition is tested before sleeping as well, so a request made while a file was
        // being opened is not lost.
        wake_.wait(hold, [this] { return quit_ || pending_; });
        if (quit_) break;
        pending_ = false;
        ReleaseCurrentLocked();
        AudioDevice* device = requestDevice_;
        if (!device || playlist_.empty()) {
            idle_.notify_all();
            continue;
        }
        const size_t count = playlist_.size();
        // A negative index counts as 0 and one past the end wraps: index 5 with 3 entries picks
        // entry 2.
        const WString name = playlist_[static_cast<size_t>(trackIndex_ < 0 ? 0 : trackIndex_) % count];
        // An empty entry: no music was found; nothing plays.
        if (name.empty()) {
            idle_.notify_all();
            continue;
        }
        // Remembered to be compared after the opening: if StopMusic raises the counter from 7 to 8
        // meanwhile, the track is destroyed unplayed.
        const uint64_t generation = generation_;
        // Opening the file may take a while: the game's thread goes on meanwhile.
        busy_ = true;
        hold.unlock();
        Sound* track = device->CreateSound(name, false, true);
        hold.lock();
        busy_ = false;
        if (!track) {
            idle_.notify_all();
            continue;
        }
        if (generation != generation_ || quit_) {
            // Stopped or asked again while it opened: this track is not wanted.
            device->DestroySound(track);
        } else {
            currentTrack_ = track;
            trackDevice_ = device;
            GameSecondSoundGroup().AddMember(track);
            track->Play(true);
        }
        idle_.notify_all();
    }
    idle_.notify_all();
}

// Destroys the track through the device that made it, which may differ from the one in the newest
// request. Does nothing when no track is held.
void MusicPlayer::ReleaseCurrentLocked() {
    Sound* track = currentTrack_;
    AudioDevice* device = trackDevice_;
    currentTrack_ = nullptr;
    trackDevice_ = nullptr;
    if (track && device) device->DestroySound(track);
}

// Requests do not queue: a second one before the thread wakes replaces the first, and the thread
// plays from the newest playlist.
void MusicPlayer::WakeLocked(AudioDevice* device) {
    requestDevice_ = device;
    pending_ = true;
    ++generation_;
    wake_.notify_all();
}

void MusicPlayer::RebuildPlaylistLocked(const zrPlayMusic& node) {
    // A path that is refused becomes an empty entry, which Run treats as silence.
    if (!node.musicFile.empty()) {
        // The file a mission names lies inside the game's data.
        playlist_.assign(1, IsSafeRelativePath(node.musicFile) ? node.musicFile : WString());
        trackIndex_ = 0;
        return;
    }
    // A list of several tracks is kept with its index, so that stepping to another track has an
    // effect. A single entry, such as one left by a node that names its file, is built again from
    // the setting.
    if (playlist_.size() > 1) return;
    WString folder = StoredOptionText(OptionId::kMusicPreference);
    if (WideEqualsNoCase(folder, u"Random")) {
        std::vector<WString> folders;
        Files().Find(folders, u"Music\\*.", true, true);
        std::vector<WString> withMusic;
        for (const WString& f : folders)
            if (!CollectMusicFiles(f).empty()) withMusic.push_back(f);
        if (!withMusic.empty()) folder = withMusic[static_cast<size_t>(Random15()) % withMusic.size()];
    }
    playlist_ = CollectMusicFiles(folder);
    // The empty entry keeps the modulo below from dividing by zero.
    if (playlist_.empty()) playlist_.assign(1, WString());
    trackIndex_ = static_cast<int32_t>(static_cast<size_t>(Random15()) % playlist_.size());
}

std::vector<WString> MusicPlayer::CollectMusicFiles(WStringView folder) {
    std::vector<WString> files;
    // The setting names a folder inside the game's data.
    if (!folder.empty() && IsSafeRelativePath(folder)) Collect(folder, 0, files);
    return files;
}

void MusicPlayer::StartMusic(const zrPlayMusic& node, AudioDevice* device) {
    // While this is set a request is dropped, not kept for later.
    if (hold_.load()) return;
    // Takes the lock itself, so it has to come before the lock is taken here.
    EnsureThread();
    std::lock_guard<std::mutex> hold(lock_);
    ReleaseCurrentLocked();
    RebuildPlaylistLocked(node);
    WakeLocked(device);
}

void MusicPlayer::StopMusic(GameMLP* game) {
    if (hold_.load()) return;
    std::lock_guard<std::mutex> hold(lock_);
    // A track still being opened is not wanted any more either.
    pending_ = false;
    ++generation_;
    // With no track playing the index stays where it is, so stopping twice does not skip a track.
    if (!currentTrack_) return;
    // A device that is no longer the game's went with the engine and took its sounds along.
    if (trackDevice_ != MissionAudioDevice(game)) {
        currentTrack_ = nullptr;
        trackDevice_ = nullptr;
    } else {
        ReleaseCurrentLocked();
    }
    const size_t count = playlist_.size();
    // The next start goes on with the following track: index 2 of 3 wraps to 0.
    trackIndex_ = count == 0 ? 0 : static_cast<int32_t>((static_cast<size_t>(trackIndex_) + 1) % count);
}

void MusicPlayer::PreviousTrack(const zrPlayMusic& node, AudioDevice* device) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        const int32_t count = static_cast<int32_t>(playlist_.size());
        // Index 0 or one out of range goes to the last entry, so 0 of 5 gives 4. The lock is let
        // go before StartMusic, which takes it again.
        trackIndex_ =
            trackIndex_ <= 0 || trackIndex_ >= count ? (count > 0 ? count - 1 : 0) : trackIndex_ - 1;
    }
    StartMusic(node, device);
}

void MusicPlayer::NextTrack(const zrPlayMusic& node, AudioDevice* device) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        const size_t count = playlist_.size();
        trackIndex_ =
            count == 0 ? 0 : static_cast<int32_t>((static_cast<uint32_t>(trackIndex_) + 1u) % count);
    }
    StartMusic(node, device);
}

void MusicPlayer::RestartAll() {
    std::vector<zrPlayMusic*> nodes;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Works on a copy, because StartMusic takes the lock for each node.
        nodes = liveNodes_;
    }
    for (zrPlayMusic* node : nodes) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            // An emptied list makes RebuildPlaylistLocked read the music setting again instead of
            // keeping the old tracks.
            playlist_.clear();
        }
        StartMusic(*node, MissionAudioDevice(node->GetGame()));
    }
}

void MusicPlayer::SetTrackVolume(float volume, bool make2D) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!currentTrack_) return;
    if (make2D) currentTrack_->Make2D();
    currentTrack_->SetVolume(volume);
}

void MusicPlayer::AddLiveNode(zrPlayMusic* node) {
    std::lock_guard<std::mutex> hold(lock_);
    // A node is listed once however often it is added, so RestartAll starts it once.
    if (std::find(liveNodes_.begin(), liveNodes_.end(), node) == liveNodes_.end()) liveNodes_.push_back(node);
}

void MusicPlayer::RemoveLiveNode(zrPlayMusic* node) {
    std::lock_guard<std::mutex> hold(lock_);
    liveNodes_.erase(std::remove(liveNodes_.begin(), liveNodes_.end(), node), liveNodes_.end());
}

std::vector<WString> MusicPlayer::GetPlaylist() {
    std::lock_guard<std::mutex> hold(lock_);
    return playlist_;
}

int32_t MusicPlayer::GetTrackIndex() {
    std::lock_guard<std::mutex> hold(lock_);
    return trackIndex_;
}

Sound* MusicPlayer::GetCurrentTrack() {
    std::lock_guard<std::mutex> hold(lock_);
    return currentTrack_;
}

bool MusicPlayer::ThreadRunning() {
    std::lock_guard<std::mutex> hold(lock_);
    return threadRunning_;
}

// False means the time ran out. pending_ stands for a request not yet taken up, busy_ for one
// whose file is being opened; without a thread there is nothing to wait for.
bool MusicPlayer::WaitUntilIdle(double seconds) {
    std::unique_lock<std::mutex> hold(lock_);
    return idle_.wait_for(hold, std::chrono::duration<double>(seconds),
                          [this] { return (!pending_ && !busy_) || !threadRunning_; });
}

void MusicPlayer::ClearPlaylist() {
    std::lock_guard<std::mutex> hold(lock_);
    playlist_.clear();
    trackIndex_ = 0;
}

// ---- zrPlayMusic ---------------------------------------------------------------------------------

zrPlayMusic::zrPlayMusic() {
    ZR_HANDLE_MESSAGE(msg::zrUserInput, OnUserInput);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    MusicPlayer::Instance().EnsureThread();
}

zrPlayMusic::~zrPlayMusic() {
    MusicPlayer& player = MusicPlayer::Instance();
    player.RemoveLiveNode(this);
    // Only music this node started: a node that never played (an editor's box, a copy) leaves the
    // game's music alone. Removing a node from its game (the destroy message) still stops it.
    if (musicStarted) player.StopMusic(GetGame());
}

void zrPlayMusic::RemoveObjectFromOwner() {
    // Unlike the destructor, this stops the current track whether or not this node started it.
    MusicPlayer::Instance().StopMusic(GetGame());
    zrTrigger::RemoveObjectFromOwner();
}

void zrPlayMusic::OnUserInput(void*, int32_t) {
    ControlBindings* bindings = GetControlBindings();
    if (!bindings) return;
    MusicPlayer& player = MusicPlayer::Instance();
    AudioDevice* device = MissionAudioDevice(GetGame());
    if (bindings->WasPressed(u"PrevTrackKey")) player.PreviousTrack(*this, device);
    if (bindings->WasPressed(u"NextTrackKey")) player.NextTrack(*this, device);
}

void zrPlayMusic::OnUpdate(void*, int32_t) {
    // Repeated on each update, because the track appears later, from the worker thread, and would
    // miss a volume set once at the start.
    MusicPlayer::Instance().SetTrackVolume(volume, musicStarted != 0);
}

void zrPlayMusic::OnTriggerReset(void*, int32_t) {
    MusicPlayer& player = MusicPlayer::Instance();
    player.RemoveLiveNode(this);
    // Lets the next trigger start music again.
    musicStarted = 0;
    player.StopMusic(GetGame());
}

void zrPlayMusic::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    const int32_t sender = SenderOf(payload, size);
    ReplicateTrigger(GetId(), sender);
    lastSender = sender;
    AudioDevice* device = MissionAudioDevice(GetGame());
    // A further trigger does not restart the music, but it is still passed on by Fire, as is one
    // that finds no audio device.
    if (device && !musicStarted) {
        musicStarted = 1;
        MusicPlayer& player = MusicPlayer::Instance();
        player.AddLiveNode(this);
        player.StartMusic(*this, device);
    }
    Fire();
}

// SerializeLoad reads the file name, the volume and the base part in this same order, so the two
// have to change together.
void zrPlayMusic::SerializeSave(DumpWriter& w) {
    w.WriteString(musicFile);
    w.WriteFloat(volume);
    zrTrigger::SerializeSave(w);
}

void zrPlayMusic::SerializeLoad(DumpReader& r) {
    r.ReadString(musicFile);
    if (Stream* s = r.GetStream()) volume = s->ReadFloat();
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
