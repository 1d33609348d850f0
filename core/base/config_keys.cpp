#include "core/base/config_keys.h"

#include "core/base/option_table.h"

namespace zr {

// clang-format off
const std::vector<const char16_t*>& ConfigKeyNames() {
    static const std::vector<const char16_t*> keys = {
        // the window, the frame and the engine
        u"RESX", u"RESY", u"FrameRateCap", u"DrawUnchangedFrames", u"ConsoleWindow", u"Language",
        u"VirtualRTx", u"VirtualRTy", u"CUBESIZE",
        // the scripts
        u"ScriptFrameLimit", u"ScriptRunLimit", u"ScriptListing",
        // screenshots, time demos and video recording
        u"ShotX", u"ShotY", u"ShotFormat", u"ShotMultiThread", u"TimeDemo", u"TimeDemoFPS", u"RECORDVIDEO",
        u"DEFAULTRECORDPATH", u"RecordPath0", u"RecordPath1", u"RecordPath2", u"RecordPath3", u"RecordPath4",
        u"RecordPath5", u"RecordPath6", u"RecordPath7", u"RecordPath8", u"RecordPath9",
        // the gamma sliders of the options page (their IntNames name their keys)
        u"Brightness", u"Contrast",
        // the world, the cars and the camera
        u"WorldGravity", u"AUTOCOMPUTE_CARS", u"CarLightInt", u"ROTATECAM", u"ALPHA_NEAR", u"ALPHA_RANGE",
        u"CAMERA_SPEED1", u"CAMERA_SPEED2",
        // the game, its menus and replays
        u"INTPause", u"MENUACCESS", u"GhostLapCount", u"ReplayAutoFlush", u"ReplayKeep", u"LoadTimeout",
        u"WebSite",
        // the input device the bindings are stored for
        u"InputDevice",
        // the multiplayer lobby and its race
        u"ConnectIP", u"ConnectPort", u"GameID", u"LobbyPort", u"LobbyMasterHost", u"LobbyMasterPort",
        u"MPGameID", u"MPMaxPlayers", u"MPLapCount", u"MPPort", u"FixedCar", u"FixedTuning", u"ManualGear",
        // the network layer
        u"ListenPort", u"Broadcast", u"BroadcastAddress", u"ConnectTimeout", u"JoinTimeout",
        u"CloseFlushTimeout", u"MaxPendingConnections", u"MaxPendingPerAddress",
        u"PendingPlacesForNewAddresses", u"MaxFailedJoins",
        // the master server and the highscores
        u"HighscoreHost", u"MasterServerTLS", u"MasterServerCAFile",
        // the online service and its updates
        u"QLS_Address", u"QLS_Port", u"QLS_PushPort", u"QLS_CAFile", u"QLS_ForwardIP", u"QLS_Component",
        u"QLS_ComponentBus", u"QLS_LOGIN", u"QLS_PASS", u"QLS_UpdateHost", u"QLS_UpdateURL", u"UpdatePublicKey",
        // the dedicated server and the service it runs as
        u"ThreadCount", u"PendingGameTimeout", u"ServiceName", u"ServiceUnitDir", u"ServiceUser",
    };
    return keys;
}
// clang-format on

const std::vector<const char16_t*>& InputBindingKeyNames() {
    static const std::vector<const char16_t*> names = {
        u"Forward0",   u"Forward1",   u"Reverse0",   u"Reverse1",   u"Left0",      u"Left1",      u"Right0",
        u"Right1",     u"HandBrake0", u"HandBrake1", u"Boost0",     u"Boost1",     u"Camera0",    u"Camera1",
        u"Respawn0",   u"Respawn1",   u"LookBack0",  u"LookBack1",  u"Horn0",      u"Horn1",      u"Lights0",
        u"Lights1",    u"ShiftUp0",   u"ShiftUp1",   u"ShiftDown0", u"ShiftDown1", u"Clutch0",    u"Clutch1",
        u"Gear1_0",    u"Gear1_1",    u"Gear2_0",    u"Gear2_1",    u"Gear3_0",    u"Gear3_1",    u"Gear4_0",
        u"Gear4_1",    u"Gear5_0",    u"Gear5_1",    u"Gear6_0",    u"Gear6_1",    u"GearR_0",    u"GearR_1",
        u"PrevTrack0", u"PrevTrack1", u"NextTrack0", u"NextTrack1", u"InputType",  u"FFLevel",
    };
    return names;
}

bool IsKnownConfigKey(WStringView key) {
    for (const char16_t* k : ConfigKeyNames())
        if (WideEqualsNoCase(key, k)) return true;
    for (const OptionRow& row : OptionTable())
        if (row.key && WideEqualsNoCase(key, row.key)) return true;
    // "<device>_<binding>": a device's name may hold "_" itself, so every "_" may end it.
    for (size_t at = key.find(u'_'); at != WStringView::npos && at > 0; at = key.find(u'_', at + 1))
        for (const char16_t* name : InputBindingKeyNames())
            if (WideEqualsNoCase(key.substr(at + 1), name)) return true;
    return false;
}

}  // namespace zr
