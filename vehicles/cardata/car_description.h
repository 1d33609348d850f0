// The description of a drivable car model: the figures of its engine, gearbox, brakes, suspension,
// collision response, sounds, motion blur and drift handling ("Vehicles\<name>.ZRC"), its body's
// model files, its skins ("Vehicles\<name>\Properties.XML") and the light points of its model.
// Descriptions are loaded once into the car list (car_list.h) and shared read-only by the cars.
//
// The .ZRC file ("ZR2" file of kind 32; numbers little-endian; a list is an int32 count and that
// many floats):
//
//   "ZR2", int32 0, int32 kind 32, int32 version (written: 13)
//   nameTextKey                                                        int32
//   hitpointsScale                                  (version 11 on)    float
//   forwardGearCount                                                   int32
//   gearRatios                                                         list
//   differentialRatio, transmissionEfficiency                          2 floats
//   torqueCurve                                                        list
//   torqueScale                                     (version 3 on)     float
//   rollFriction, aeroFriction, rotationalFriction, spareFactor, mass  5 floats
//   trafficMultiplier, parkedMultiplier                                2 int32
//   brakePower, suspensionErp, suspensionCfm        (version 1 on)     3 floats
//   steeringAngle                                   (version 2 on)     float
//   accel1PitchRpm, accel2PitchRpm, accel2MinRpm, accel2MaxRpm,
//     accel2MinVolume, accel2MaxVolume              (version 4 on)     6 floats
//   burnoutSpeed1, burnoutSpeed2, burnoutVolume1, burnoutVolume2
//                                                   (version 7 on)     4 floats
//   collisionErp, collisionCfm, menuAccel100, menuAccel160, menuTopSpeed
//                                                   (version 5 on)     5 floats
//   menuWeight                                      (version 6 on)     float
//   carClass                                        (version 5 on)     int32
//   boundsCentre, boundsHalfExtents                 (version 8 on)     6 floats
//   4 x (wheel position, wheel radius)              (version 8 on)     16 floats
//   axleCentre12, axleCentre34, wheelCentre         (version 8 on)     9 floats
//   blurSpeed1, blurSpeed2, blurAmount1, blurAmount2, boostBlurAdd, boostBlurScale
//                                                   (version 10 on)    6 floats
//   driftStartVelocity, driftVelocityRange          (version 12 on)    2 floats
//   driftDamper                                     (version 13 on)    float
//
// Version 9 adds nothing; a version above 13 is read as 13. A field an older file lacks takes the
// default given beside it below. A file that ends early, holds a count that does not fit the bytes
// left, holds a non-finite number, or a count, multiplier, size or position outside its range (the
// limits below) is damaged: it is logged, naming the file and the figure, and none of its figures
// are kept.
//
// World units are decimetres: a speed in units per second times 0.36 is km/h. Gear g is -1
// (reverse), 0 (neutral) or 1..forwardGearCount; its ratio is gearRatios[g + 1].
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "vehicles/cam_mode.h"
#include "vehicles/cardata/car_setup.h"

namespace zr {

class MeshInstance;
class Stream;
struct MeshInstanceEntry;
struct MeshMarker;

constexpr int32_t kCarFileKind = 32;
constexpr int32_t kCarFileVersion = 13;

// What a car file may hold (FiguresInRange): forward gears (the input record carries gears up to
// 7), torque points (one per 500 rpm), the traffic and parked multipliers, the mass, and the
// distance of any point of the body or wheels from the car's origin and any size (world units).
constexpr int32_t kMaxForwardGears = 7;
constexpr int32_t kMaxTorquePoints = 256;
constexpr int32_t kMaxCarMultiplier = 100;
constexpr float kMaxCarMass = 1000000.0f;
constexpr float kMaxCarExtent = 10000.0f;

// One Skin element of a car's Properties.XML.
struct CarSkin {
    WString name;  // handed with the chassis file to the body's mesh instance
    float menuColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float shadowColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    WString shadowTexture = u"CarShadow.ZRT";
    WString shadowShader = u"zrCarShadow.ZRS";
};

// A head, brake or rear light point of the model.
struct CarLight {
    Vector3 position;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// A police light point: its length is the distance between the marker's two points.
struct CopLight {
    Vector3 position;
    float length = 0.0f;
    int32_t colour = 0;  // 0 red, 1 blue
};

// Steps of the acceleration simulation: 45 seconds at 75 steps a second.
constexpr int32_t kAccelerationSteps = 3375;

// The garage's and shop's acceleration figures and curves.
struct AccelerationTable {
    float time100 = -1.0f;   // seconds to 100 km/h, -1 when not reached
    float time160 = -1.0f;
    float time250 = -1.0f;
    float finalSpeed = 0.0f;  // km/h after the last step
    std::array<float, kAccelerationSteps> speed{};  // units per second after each step
    std::array<float, kAccelerationSteps> force{};  // drive force plus resistance of each step
};

class CarDescription {
public:
    // A fresh description: empty name, lists and strings, every figure 0, both flags clear.
    CarDescription() = default;

    // ---- figures (file order) -------------------------------------------------------------------
    int32_t nameHash = 0;        // HashWideString of the name (0 for an empty name)
    WString name;                // the file name without its extension; also the car's folder
    int32_t nameTextKey = 0;     // language text of the display name
    float hitpointsScale = 0.0f;       // older files: 1.0
    int32_t forwardGearCount = 0;
    std::vector<float> gearRatios;     // reverse, neutral, then the forward gears
    float differentialRatio = 0.0f;
    float transmissionEfficiency = 0.0f;
    std::vector<float> torqueCurve;    // torque at 0, 500, 1000, ... rpm
    float torqueScale = 0.0f;          // older files: 1.0
    float rollFriction = 0.0f;
    float aeroFriction = 0.0f;
    float rotationalFriction = 0.0f;
    float spareFactor = 0.0f;          // kept in the file, used by nothing
    float mass = 0.0f;
    float brakePower = 0.0f;           // older files: 1.0
    float suspensionErp = 0.0f;
    float suspensionCfm = 0.0f;
    float steeringAngle = 0.0f;        // radians; older files: 0.66
    float collisionErp = 0.0f;
    float collisionCfm = 0.0f;         // older files: 0.001
    int32_t trafficMultiplier = 0;
    int32_t parkedMultiplier = 0;

    // ---- model files (searched on load) -----------------------------------------------------
    std::vector<WString> chassisFiles;  // "Vehicles\<name>\Chassis*.ZRM"
    std::vector<WString> lodFiles;      // "Vehicles\<name>\LOD*.ZRM"
    WString stukFile;                   // "Vehicles\<name>\Stuk.ZRM"
    std::vector<CarSkin> skins;         // never empty after a load that found the file

    // ---- body and wheels (older files: zero) --------------------------------------------------
    Vector3 boundsCentre;
    Vector3 boundsHalfExtents;
    Vector3 wheelPositions[4];  // wheels 1 and 2 are the front (steered) wheels
    float wheelRadii[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // wheel 1's radius drives the figures
    Vector3 axleCentre12;
    Vector3 axleCentre34;
    Vector3 wheelCentre;

    // ---- sounds (older files: the values beside them) ----------------------------------------
    float accel1PitchRpm = 0.0f;   // 6000
    float accel2PitchRpm = 0.0f;   // 6000
    float accel2MinRpm = 0.0f;     // 3000
    float accel2MaxRpm = 0.0f;     // 6000
    float accel2MinVolume = 0.0f;  // 0
    float accel2MaxVolume = 0.0f;  // 1.0
    float burnoutSpeed1 = 0.0f;    // 100
    float burnoutSpeed2 = 0.0f;    // 200
    float burnoutVolume1 = 0.0f;   // 1.0
    float burnoutVolume2 = 0.0f;   // 0.3

    // ---- menu figures ----------------------------------------------------------------------
    float menuAccel100 = 0.0f;  // seconds 0-100 km/h; older files: 3.2
    float menuAccel160 = 0.0f;  // 7.8
    float menuTopSpeed = 0.0f;  // km/h; 322
    float menuWeight = 0.0f;    // older files: the mass
    int32_t carClass = 0;       // older files: 1

    // ---- light points of the model (CollectLights) -----------------------------------------------
    std::vector<CarLight> headLights;
    std::vector<CarLight> brakeLights;
    std::vector<CarLight> rearLights;
    std::vector<CopLight> copLights;
    std::vector<Vector3> trailPoints;

    // ---- motion blur (older files: the values beside them) ---------------------------------------
    float blurSpeed1 = 0.0f;      // 50
    float blurSpeed2 = 0.0f;      // 150
    float blurAmount1 = 0.0f;     // 0
    float blurAmount2 = 0.0f;     // 0.5
    float boostBlurAdd = 0.0f;    // 0.25
    float boostBlurScale = 0.0f;  // 2.0

    bool lightsCollected = false;
    bool boundsRecomputed = false;

    // ---- camera modes ----------------------------------------------------------------------------
    // Modes 0 to 7 from "Vehicles\<name>\1.CAM" to "8.CAM" (a missing file gives the missing-file
    // record); the camera editor changes them in place.
    static constexpr int32_t kCameraModeCount = 8;
    std::array<zrCamMode, kCameraModeCount> cameraModes{};
    // Reads the eight camera files (logging the missing ones).
    void LoadCameras();
    // Writes the eight camera files under baseFolder (a disk folder; empty: the working folder),
    // each through a temporary file; false when one could not be written.
    bool SaveCameras(const std::string& baseFolder = std::string());

    // ---- drift (older files: the values beside them) ----------------------------------------
    float driftStartVelocity = 0.0f;  // 30
    float driftVelocityRange = 0.0f;  // 275
    float driftDamper = 0.0f;         // 0

    // ---- loading and saving ----------------------------------------------------------------------

    // Fills the description from "Vehicles\<fileName>" (the name with its extension): name and
    // hash from the file name; then, when the file is a sound .ZRC, its figures, the model files
    // of its folder, its skins (at least one) from Properties.XML. A missing, short or foreign file
    // leaves the fresh figures apart from name and hash; so does a damaged one (logged). False
    // when the figures could not be read.
    bool Load(WStringView fileName);
    // Reads the figures of a .ZRC from the stream's position (header included); fileName names it
    // in log lines. On failure (not a car file, damaged) the figures keep their fresh values.
    enum class ReadResult { kOk, kNotACarFile, kDamaged };
    ReadResult ReadFigures(Stream& stream, WStringView fileName);
    // The figures in the current (version 13) file form.
    std::vector<uint8_t> Encode() const;
    // Writes "Vehicles\<name>.ZRC" (under baseFolder, a path on disk; empty: the working folder)
    // through a temporary file renamed over the old one. False, with a log line, when it could not
    // be written; the old file then stays as it was.
    bool Save(const std::string& baseFolder = std::string()) const;
    // The same to another path.
    bool SaveAs(WStringView path, const std::string& baseFolder = std::string()) const;
    // Sets the figures a file of that version lacks to their defaults (menuWeight: the mass).
    void SetOlderFileDefaults(int32_t version);
    // Whether the counts, multipliers, sizes and positions lie within the limits above; else false
    // with the first one outside them (its name, value and range) in *reason.
    bool FiguresInRange(WString* reason = nullptr) const;

    // ---- model ------------------------------------------------------------------------------

    // Takes the light points from the body model's markers, once per description (later calls do
    // nothing). A marker whose name begins (ignoring case) with "COP_RED" or "COP_BLUE" adds a
    // police light, "TRAIL" a trail point, "HEADLIGHT", "BRAKELIGHT", "REARLIGHT" a light; with the
    // configuration value AUTOCOMPUTE_CARS non-zero, RecomputeBounds runs afterwards.
    void CollectLights(const std::vector<MeshMarker>& markers);
    // Takes the body box and the wheels from the first chassis model (with the first skin), once
    // per description; nothing for a car without a skin or a chassis file.
    void RecomputeBounds();
    // The same from a model's parts: parts named "CAR..." make the body box, parts "WHEEL_1" to
    // "WHEEL_4" give the wheels (position, radius = half height); the box reaches down to the
    // lowest wheel; the axle centres follow. Does not test or set boundsRecomputed.
    void ComputeBoundsFromParts(const std::vector<MeshInstanceEntry>& parts);
    // Draws a model of the car with its bottom at the transform's origin height, boost flames
    // hidden.
    void RenderPreview(const Matrix4& transform, MeshInstance* model, int32_t pass, int32_t technique) const;
    // The skin of an index: the first skin for an index outside the list, null for a car without
    // skins.
    const CarSkin* SkinAt(int32_t skin) const;
    // A model file of the car with the texture set of a skin (as SkinAt picks it; plain textures for
    // a car without skins).
    std::unique_ptr<MeshInstance> CreateModel(WStringView file, int32_t skin) const;

    // ---- drive figures ------------------------------------------------------------------------

    // Whether the car can be driven: mass and wheel 1's radius above 0, torque points, at least
    // one forward gear and forwardGearCount + 2 gear ratios. Else false with the reason.
    bool CanDrive(std::string* reason = nullptr) const;
    // forwardGearCount, or fewer when the gear list lacks some of them (never below 0).
    int32_t UsableForwardGears() const;
    // gearRatios[gear + 1], 0 for a gear the list does not have.
    float GearRatio(int32_t gear) const;
    // Engine speed at a forward speed in a gear: speed / (r x 1.2) x ratio x differentialRatio x
    // factor x 60 / 2pi, at least 1000 in gears 1 and -1 (r: wheel 1's radius; 0 without one).
    float EngineRpm(float speed, int32_t gear, float factor) const;
    // torqueScale x the torque curve interpolated at rpm (one point per 500 rpm, clamped to the
    // curve's ends); 0 without points.
    float TorqueAt(float rpm) const;
    // ratio x transmissionEfficiency x differentialRatio x torque x factor.
    float DriveFactor(float torque, int32_t gear, float factor) const;
    // ratio / (r x 1.2) x transmissionEfficiency x differentialRatio x torque x throttle x factor x
    // 140: the drive force at the wheels (0 without a wheel radius).
    float WheelForce(float torque, int32_t gear, float throttle, float factor) const;
    // The gear with the best drive at a speed: gears 1.. in order, a gear wins when its force is at
    // least the best so far times (1 + hysteresis). 1 without forward gears.
    int32_t ChooseGear(float hysteresis, float speed, float factor) const;
    // The automatic gearbox's rule over the engine speed each forward gear turns at
    // (rpmOfGear(g)): F = DriveFactor(TorqueAt(rpm) x powerFactor, g, ratioFactor); a gear with F
    // at least the best so far is chosen, and the current gear raises the bar for the gears above
    // it to F x (1 + hysteresis). A later gear wins a tie; 1 without forward gears. (Only the gears
    // the gear list holds are tried.)
    template <class RpmOfGear>
    int32_t ChooseAutomaticGear(float hysteresis, int32_t currentGear, float powerFactor, float ratioFactor,
                                RpmOfGear&& rpmOfGear) const {
        float best = -100000.0f;
        int32_t choice = 1;
        const int32_t gears = UsableForwardGears();
        for (int32_t g = 1; g <= gears; ++g) {
            const float f = DriveFactor(TorqueAt(rpmOfGear(g)) * powerFactor, g, ratioFactor);
            if (f >= best) {
                choice = g;
                best = g == currentGear ? f * (1.0f + hysteresis) : f;
            }
        }
        return choice;
    }
    // The same with every gear turning at the engine speed of one forward speed.
    int32_t ChooseAutomaticGearAtSpeed(float hysteresis, int32_t currentGear, float speed, const CarSetup& setup,
                                       float condition) const;
    // The engine speed at which gear g gives less drive than gear g + 1 (searched over speeds 0,
    // 1, 2, ... below 10000); 0 for the top gear or when that never happens.
    float ShiftRpm(int32_t gear, float factor) const;
    // Free revving: rpm + e x 2000 x dt with e = 2 x throttle - 1 in gear, 5 x throttle - 2 in
    // neutral (throttle clamped to 0..1); the result lies in 1000 .. 500 x torque points (never
    // below 1000).
    float FreeRevRpm(float rpm, bool inGear, float throttle, float dt) const;
    // Air and rolling resistance: -(aeroFriction + extraDrag) x |v| x v, and with rolling
    // -rollFriction x v.z added to z (the car's long axis).
    Vector3 Resistance(const Vector3& velocity, float extraDrag, bool withRolling) const;
    // Steering reduction by speed: 1 below driftStartVelocity; else clamp(1.05 - 0.9 f - 0.05
    // throttleBrake, 0.1, 1) with f = clamp((speed - driftStartVelocity) / driftVelocityRange, 0, 1).
    float SteerSpeedFactor(float speed, float throttleBrake) const;
    // The garage's figures: 3375 steps of 1/75 s at full throttle from standstill, gears by
    // ChooseGear (hysteresis 0.45, or 0 with a manual gearbox); seconds to 100, 160 and 250 km/h
    // (-1 when not reached) and the final speed in km/h.
    void ComputePerformanceFigures(const CarSetup& setup, float* time100, float* time160, float* time250,
                                   float* topSpeed) const;
    // The shop's curves: the same run with hysteresis 0, keeping each step's speed and net force.
    void SimulateAccelerationTable(const CarSetup& setup, AccelerationTable* table) const;

private:
    // One run of the acceleration simulation; table may be null.
    void Simulate(const CarSetup& setup, float hysteresis, float* time100, float* time160, float* time250,
                  float* topSpeed, AccelerationTable* table) const;
    void ResetFigures();
};

// a + (b - a) x clamp(3t, 0, 1).
float BlendThird(float a, float b, float t);

// Reads the Skin elements of a Properties.XML text (element and attribute names ignoring case)
// and appends one CarSkin per element, in order. False when the text is not well-formed XML; the
// skins before the fault are kept.
bool ParseCarProperties(const std::string& text, std::vector<CarSkin>* skins);

}  // namespace zr
