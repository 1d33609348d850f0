/*
 * Holds one car's figures: reads them from its binary file, checks them, writes them back and
 * computes driving results from them. Load drives the reading: ReadFigures decodes the stream by
 * file version, FiguresInRange rejects impossible values, SetOlderFileDefaults fills what an older
 * version lacks, and then the model file lists, skins and cameras are gathered from the car's
 * folder. Saving goes through Encode, whose field order must match ReadFigures. The model part
 * takes lights and, on request, bounds from a mesh, each once per description. The drive part is
 * const arithmetic on the loaded figures, and Simulate chains it into a full acceleration run.
 */
#include "vehicles/cardata/car_description.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/output_file.h"
#include "core/base/stream.h"
#include "core/base/text_tree.h"
#include "core/math/scalar.h"
#include "core/objects/identifiers.h"
#include "devices/materials/xml_start_tags.h"
#include "devices/meshes/mesh_instance.h"

namespace zr {

namespace {

// Reads the figures of one file, noting a non-finite number as damage.
class FigureReader {
public:
    explicit FigureReader(Stream& s) : s_(s) {}
    // A bad number is still returned, so reading goes on in step with the file; the flag is looked
    // at once, at the end.
    float F() {
        const float v = s_.ReadFloat();
        if (!std::isfinite(v)) bad_ = true;
        return v;
    }
    int32_t I() { return s_.ReadInt(); }
    // The list is stored as a count followed by that many floats, and replaces what the vector
    // held. One non-finite entry marks the whole file as damaged.
    void List(std::vector<float>& out) {
        const int32_t n = s_.ReadCount(4);
        out.assign(static_cast<size_t>(n), 0.0f);
        for (float& v : out)
            v = F();
    }
    Vector3 V() {
        Vector3 v;
        v.x = F();
        v.y = F();
        v.z = F();
        return v;
    }
    // Covers both bad numbers and a failed stream. The flag is not cleared, so one call after the
    // last read is enough.
    bool Damaged() const { return bad_ || s_.Failed(); }

private:
    Stream& s_;
    bool bad_ = false;
};

// The writing counterpart of FigureReader. Integers go out lowest byte first whatever the
// processor's own order: 13 becomes 0D 00 00 00.
class ByteWriter {
public:
    void I(int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    }
    void F(float v) {
        // The bit pattern is copied, not converted, so a float comes back from the file exactly as
        // it was.
        int32_t bits;
        std::memcpy(&bits, &v, 4);
        I(bits);
    }
    void V(const Vector3& v) {
        F(v.x);
        F(v.y);
        F(v.z);
    }
    void List(const std::vector<float>& list) {
        // The count comes first because FigureReader::List needs it to know how many floats
        // follow.
        I(static_cast<int32_t>(list.size()));
        for (float v : list)
            F(v);
    }
    std::vector<uint8_t> bytes;
};

// With divide set, a 0 to 255 channel becomes 0 to 1: 255 gives 1.0 and 51 gives 0.2. Without it
// the number is taken as written.
float ReadColour(const char* value, bool divide) {
    const double d = ParseDoubleAt(XmlValue(value));
    return static_cast<float>(divide ? d / 255.0 : d);
}

}  // namespace

// Blends from a to b within the first third of t and then stays at b. With a = 0 and b = 9, t =
// 0.1 gives 2.7, and every t from one third up gives 9.
float BlendThird(float a, float b, float t) {
    return a + (b - a) * ClampFloat(3.0f * t, 0.0f, 1.0f);
}

// ---- Properties.XML ----------------------------------------------------------------------------

bool ParseCarProperties(const std::string& text, std::vector<CarSkin>* skins) {
    // Appends one skin for each Skin start tag and ignores other elements. The list is not cleared
    // here; Load does that beforehand.
    return ParseXmlStartTags(text, [skins](const char* element, const XmlAttributes& attributes) {
        if (!XmlNameIs(element, "Skin")) return;
        CarSkin skin;
        const char** a = attributes.Raw();
        // Attributes come as name, value, name, value, ended by a null, hence the step of 2 and
        // the check of both pointers.
        for (int i = 0; a && a[i] && a[i + 1]; i += 2) {
            const char* key = a[i];
            const char* value = a[i + 1];
            if (XmlNameIs(key, "Name")) {
                skin.name = XmlValue(value);
            } else if (XmlNameIs(key, "MenuR")) {
                skin.menuColour[0] = ReadColour(value, true);
            } else if (XmlNameIs(key, "MenuG")) {
                skin.menuColour[1] = ReadColour(value, true);
            } else if (XmlNameIs(key, "MenuB")) {
                skin.menuColour[2] = ReadColour(value, true);
            } else if (XmlNameIs(key, "MenuA")) {
                skin.menuColour[3] = ReadColour(value, true);
            } else if (XmlNameIs(key, "ShadowR")) {
                skin.shadowColour[0] = ReadColour(value, true);
            } else if (XmlNameIs(key, "ShadowG")) {
                skin.shadowColour[1] = ReadColour(value, true);
            } else if (XmlNameIs(key, "ShadowB")) {
                skin.shadowColour[2] = ReadColour(value, true);
            } else if (XmlNameIs(key, "ShadowA")) {
                // Unlike the other seven channels the shadow's alpha is not divided by 255, so the
                // file gives it directly in its final scale.
                skin.shadowColour[3] = ReadColour(value, false);
            } else if (XmlNameIs(key, "ShadowTexture")) {
                skin.shadowTexture = XmlValue(value);
            } else if (XmlNameIs(key, "ShadowShader")) {
                skin.shadowShader = XmlValue(value);
            }
        }
        // A skin is added even when it has no known attribute; whatever the tag leaves out keeps
        // the default of CarSkin.
        skins->push_back(std::move(skin));
    });
}

// ---- loading and saving ----------------------------------------------------------------------

void CarDescription::ResetFigures() {
    // Assigning a fresh description wipes everything, including skins, file lists and cameras, so
    // the name and its hash are set aside first. A car that failed to load can still be identified
    // by them.
    const WString keptName = name;
    const int32_t keptHash = nameHash;
    *this = CarDescription();
    name = keptName;
    nameHash = keptHash;
}

// Each threshold is the version that first stored the field and must agree with the matching test
// in ReadFigures. A version 9 file, for example, gets the blur, hitpoints, drift start and drift
// damper defaults here and keeps its own bounds. A new field needs a line in both methods and in
// Encode.
void CarDescription::SetOlderFileDefaults(int32_t version) {
    if (version < 11) hitpointsScale = 1.0f;
    if (version < 3) torqueScale = 1.0f;
    if (version < 1) {
        brakePower = 1.0f;
        suspensionErp = 0.0f;
        suspensionCfm = 0.0f;
    }
    if (version < 2) steeringAngle = 0.66f;
    if (version < 4) {
        accel1PitchRpm = 6000.0f;
        accel2PitchRpm = 6000.0f;
        accel2MinRpm = 3000.0f;
        accel2MaxRpm = 6000.0f;
        accel2MinVolume = 0.0f;
        accel2MaxVolume = 1.0f;
    }
    if (version < 7) {
        burnoutSpeed1 = 100.0f;
        burnoutSpeed2 = 200.0f;
        burnoutVolume1 = 1.0f;
        burnoutVolume2 = 0.3f;
    }
    if (version < 5) {
        collisionErp = 0.0f;
        collisionCfm = 0.001f;
        menuAccel100 = 3.2f;
        menuAccel160 = 7.8f;
        menuTopSpeed = 322.0f;
        carClass = 1;
    }
    // Copies the mass from the file, so this must run after the mass has been read.
    if (version < 6) menuWeight = mass;
    if (version < 8) {
        boundsCentre = boundsHalfExtents = Vector3();
        for (int i = 0; i < 4; ++i) {
            wheelPositions[i] = Vector3();
            wheelRadii[i] = 0.0f;
        }
        axleCentre12 = axleCentre34 = wheelCentre = Vector3();
    }
    if (version < 10) {
        blurSpeed1 = 50.0f;
        blurSpeed2 = 150.0f;
        blurAmount1 = 0.0f;
        blurAmount2 = 0.5f;
        boostBlurAdd = 0.25f;
        boostBlurScale = 2.0f;
    }
    if (version < 12) {
        driftStartVelocity = 30.0f;
        driftVelocityRange = 275.0f;
    }
    if (version < 13) driftDamper = 0.0f;
}

// Reads the fields strictly in file order, skipping those the file's version does not have. When
// the magic does not match, no figure has been touched; when the file is damaged, all figures are
// reset, so half-read values do not stay behind.
CarDescription::ReadResult CarDescription::ReadFigures(Stream& stream, WStringView fileName) {
    if (stream.Remaining() < 10 || !stream.ReadZr2Magic()) return ReadResult::kNotACarFile;
    FigureReader r(stream);
    r.I();  // zero
    r.I();  // kind (not checked: older tools wrote other values)
    int32_t version = r.I();
    // A file from a newer version is read by the newest known layout, and whatever follows the
    // last known field is left unread.
    if (version > kCarFileVersion) version = kCarFileVersion;

    nameTextKey = r.I();
    // Blocks stand in the order of the bytes, not of the versions: this version 11 field comes
    // before the oldest ones. Sorting or merging the blocks by version would shift every later
    // read.
    if (version >= 11) hitpointsScale = r.F();
    forwardGearCount = r.I();
    r.List(gearRatios);
    differentialRatio = r.F();
    transmissionEfficiency = r.F();
    r.List(torqueCurve);
    if (version >= 3) torqueScale = r.F();
    rollFriction = r.F();
    aeroFriction = r.F();
    rotationalFriction = r.F();
    spareFactor = r.F();
    mass = r.F();
    trafficMultiplier = r.I();
    parkedMultiplier = r.I();
    if (version >= 1) {
        brakePower = r.F();
        suspensionErp = r.F();
        suspensionCfm = r.F();
    }
    if (version >= 2) steeringAngle = r.F();
    if (version >= 4) {
        accel1PitchRpm = r.F();
        accel2PitchRpm = r.F();
        accel2MinRpm = r.F();
        accel2MaxRpm = r.F();
        accel2MinVolume = r.F();
        accel2MaxVolume = r.F();
    }
    if (version >= 7) {
        burnoutSpeed1 = r.F();
        burnoutSpeed2 = r.F();
        burnoutVolume1 = r.F();
        burnoutVolume2 = r.F();
    }
    if (version >= 5) {
        collisionErp = r.F();
        collisionCfm = r.F();
        menuAccel100 = r.F();
        menuAccel160 = r.F();
        menuTopSpeed = r.F();
    }
    if (version >= 6) menuWeight = r.F();
    // The class follows the menu weight although it is the older field. Moved into the version 5
    // block above, it would take the weight's bytes in a file of version 6 or later.
    if (version >= 5) carClass = r.I();
    if (version >= 8) {
        boundsCentre = r.V();
        boundsHalfExtents = r.V();
        for (int i = 0; i < 4; ++i) {
            wheelPositions[i] = r.V();
            wheelRadii[i] = r.F();
        }
        axleCentre12 = r.V();
        axleCentre34 = r.V();
        wheelCentre = r.V();
    }
    if (version >= 10) {
        blurSpeed1 = r.F();
        blurSpeed2 = r.F();
        blurAmount1 = r.F();
        blurAmount2 = r.F();
        boostBlurAdd = r.F();
        boostBlurScale = r.F();
    }
    if (version >= 12) {
        driftStartVelocity = r.F();
        driftVelocityRange = r.F();
    }
    if (version >= 13) driftDamper = r.F();

    // Checked first, because a short or broken stream makes the values meaningless and a range
    // message about them would mislead.
    if (r.Damaged()) {
        LogMessage("^1%s^7 is damaged (it ends early, or holds an impossible count or number); its figures were not used",
                   fileName);
        ResetFigures();
        return ReadResult::kDamaged;
    }
    WString outside;
    if (!FiguresInRange(&outside)) {
        LogMessage("^1%s^7 is damaged: %s; its figures were not used", fileName, outside);
        ResetFigures();
        return ReadResult::kDamaged;
    }
    // Only figures that passed both checks are completed with defaults.
    SetOlderFileDefaults(version);
    if (version < 8) LogMessage("%s is old format", fileName);
    return ReadResult::kOk;
}

// Reports the first figure out of range and stops. The reason may be null when the caller wants
// only the answer.
bool CarDescription::FiguresInRange(WString* reason) const {
    // Counts and multipliers are loop bounds (the traffic list holds a car trafficMultiplier times),
    // the list lengths bound the gear and torque loops, and sizes and positions become the body's
    // and the wheels' physics shapes.
    struct Count {
        const char* name;
        int64_t value, high;
    };
    // Values are widened to 64 bits so that a list size cannot wrap to a negative number. The gear
    // list may be two longer than the forward gears, as it also holds reverse and neutral.
    const Count counts[] = {
        {"forwardGearCount", forwardGearCount, kMaxForwardGears},
        {"trafficMultiplier", trafficMultiplier, kMaxCarMultiplier},
        {"parkedMultiplier", parkedMultiplier, kMaxCarMultiplier},
        {"the gear ratio count", static_cast<int64_t>(gearRatios.size()), kMaxForwardGears + 2},
        {"the torque point count", static_cast<int64_t>(torqueCurve.size()), kMaxTorquePoints},
    };
    for (const Count& c : counts)
        if (c.value < 0 || c.value > c.high) {
            if (reason) *reason = FormatString("%s is %d, not 0 to %d", c.name, c.value, c.high);
            return false;
        }
    struct Figure {
        const char* name;
        float value, low, high;
    };
    std::vector<Figure> figures = {{"mass", mass, 0.0f, kMaxCarMass}};
    // Adds the three components of a vector as separate figures. A size may not be negative, while
    // a position may lie on either side of the origin.
    auto place = [&](const char* name, const Vector3& v, bool size) {
        for (float f : {v.x, v.y, v.z})
            figures.push_back({name, f, size ? 0.0f : -kMaxCarExtent, kMaxCarExtent});
    };
    place("boundsCentre", boundsCentre, false);
    place("boundsHalfExtents", boundsHalfExtents, true);
    for (int i = 0; i < 4; ++i) {
        place("a wheel position", wheelPositions[i], false);
        figures.push_back({"a wheel radius", wheelRadii[i], 0.0f, kMaxCarExtent});
    }
    place("axleCentre12", axleCentre12, false);
    place("axleCentre34", axleCentre34, false);
    place("wheelCentre", wheelCentre, false);
    // The test is written as "not inside" because a NaN fails both comparisons and is refused this
    // way; asking for "below low or above high" would let it through.
    for (const Figure& f : figures)
        if (!(f.value >= f.low && f.value <= f.high)) {
            if (reason) *reason = FormatString("%s is %g, not %g to %g", f.name, f.value, f.low, f.high);
            return false;
        }
    return true;
}

bool CarDescription::Load(WStringView fileName) {
    // Cuts the four characters of the extension, so "Racer.ZRC" gives the name "Racer". Name and
    // hash are set before anything can fail, and stay set when the load returns false.
    name = fileName.size() >= 4 ? WString(fileName.substr(0, fileName.size() - 4)) : WString();
    nameHash = name.empty() ? 0 : static_cast<int32_t>(HashWideString(name));
    // The name is checked before it becomes part of a path, which keeps a file name from the
    // caller from reaching outside the car folder.
    if (!IsSafeFileName(fileName)) {
        LogMessage("^1%s^7 is not a car file name; the car was not read", fileName);
        return false;
    }
    const WString path = u"Vehicles\\" + WString(fileName);
    {
        // The inner block closes the car file before the folder is searched.
        std::unique_ptr<Stream> stream = Files().OpenUnique(path);
        const ReadResult result = ReadFigures(*stream, path);
        if (result == ReadResult::kNotACarFile)
            LogMessage("^1%s^7 is not a car description", path);
        // Both a foreign and a damaged file end the load here, before the model files, skins and
        // cameras are looked up.
        if (result != ReadResult::kOk) return false;
    }

    const WString folder = u"Vehicles\\" + name + u"\\";
    chassisFiles.clear();
    lodFiles.clear();
    Files().Find(chassisFiles, folder + u"Chassis*.ZRM", true, true);
    Files().Find(lodFiles, folder + u"LOD*.ZRM", true, true);
    // Set without looking whether the file exists, unlike the chassis and LOD lists, which hold
    // only files that were found.
    stukFile = folder + u"Stuk.ZRM";

    skins.clear();
    std::string text;
    const WString properties = folder + u"Properties.XML";
    // A missing properties file passes silently and a faulty one gives only a warning; neither
    // fails the load.
    if (ReadWholeFile(properties, &text) && !ParseCarProperties(text, &skins))
        LogWarning("Car reading error in ^1%s^7", properties);
    // At least one default skin is kept, so after a successful load SkinAt returns a skin and not
    // null.
    if (skins.empty()) skins.emplace_back();
    LoadCameras();
    return true;
}

void CarDescription::LoadCameras() {
    for (int32_t n = 1; n <= kCameraModeCount; ++n) {
        zrCamMode& record = cameraModes[static_cast<size_t>(n - 1)];
        // Camera files count from 1 but modes from 0: 1.CAM fills entry 0 with mode 0.
        record.mode = n - 1;
        LoadCamModeFile(&record, FormatString("%s\\%s\\%d.CAM", u"Vehicles", name, n), true);
    }
}

bool CarDescription::SaveCameras(const std::string& baseFolder) {
    bool ok = true;
    // The save stands to the left of "&& ok", so the remaining cameras are still written after one
    // has failed. The other way round, the first failure would skip them.
    for (int32_t n = 1; n <= kCameraModeCount; ++n)
        ok = SaveCamModeFile(FormatString("%s\\%s\\%d.CAM", u"Vehicles", name, n),
                             &cameraModes[static_cast<size_t>(n - 1)], baseFolder) && ok;
    return ok;
}

// Writes the newest layout whatever version was loaded, so saving an older car upgrades it with
// its defaults filled in. The order must mirror ReadFigures field by field; a swapped pair of
// floats would load without an error and give wrong figures.
std::vector<uint8_t> CarDescription::Encode() const {
    ByteWriter w;
    w.bytes = {'Z', 'R', '2'};
    w.I(0);
    w.I(kCarFileKind);
    w.I(kCarFileVersion);
    w.I(nameTextKey);
    w.F(hitpointsScale);
    w.I(forwardGearCount);
    w.List(gearRatios);
    w.F(differentialRatio);
    w.F(transmissionEfficiency);
    w.List(torqueCurve);
    w.F(torqueScale);
    w.F(rollFriction);
    w.F(aeroFriction);
    w.F(rotationalFriction);
    w.F(spareFactor);
    w.F(mass);
    w.I(trafficMultiplier);
    w.I(parkedMultiplier);
    w.F(brakePower);
    w.F(suspensionErp);
    w.F(suspensionCfm);
    w.F(steeringAngle);
    w.F(accel1PitchRpm);
    w.F(accel2PitchRpm);
    w.F(accel2MinRpm);
    w.F(accel2MaxRpm);
    w.F(accel2MinVolume);
    w.F(accel2MaxVolume);
    w.F(burnoutSpeed1);
    w.F(burnoutSpeed2);
    w.F(burnoutVolume1);
    w.F(burnoutVolume2);
    w.F(collisionErp);
    w.F(collisionCfm);
    w.F(menuAccel100);
    w.F(menuAccel160);
    w.F(menuTopSpeed);
    w.F(menuWeight);
    w.I(carClass);
    w.V(boundsCentre);
    w.V(boundsHalfExtents);
    for (int i = 0; i < 4; ++i) {
        w.V(wheelPositions[i]);
        w.F(wheelRadii[i]);
    }
    w.V(axleCentre12);
    w.V(axleCentre34);
    w.V(wheelCentre);
    w.F(blurSpeed1);
    w.F(blurSpeed2);
    w.F(blurAmount1);
    w.F(blurAmount2);
    w.F(boostBlurAdd);
    w.F(boostBlurScale);
    w.F(driftStartVelocity);
    w.F(driftVelocityRange);
    w.F(driftDamper);
    // The bytes are a member of the local writer, which a plain return would copy; the move hands
    // the buffer over.
    return std::move(w.bytes);
}

bool CarDescription::Save(const std::string& baseFolder) const {
    // The name becomes part of the path, so an empty or unusable one is refused here. SaveAs takes
    // its path as given and makes no such check.
    if (name.empty() || !IsSafeFileName(name + u".ZRC")) {
        LogMessage("^1CarDescription^7: a car without a usable name cannot be saved");
        return false;
    }
    return SaveAs(u"Vehicles\\" + name + u".ZRC", baseFolder);
}

bool CarDescription::SaveAs(WStringView path, const std::string& baseFolder) const {
    const std::vector<uint8_t> bytes = Encode();
    AtomicOutputFile file(path, baseFolder);
    file.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Success is decided by the commit at the end, not by the write before it.
    if (!file.Commit()) {
        LogMessage("^1%s^7 could not be saved", path);
        return false;
    }
    return true;
}

// ---- model -----------------------------------------------------------------------------------

void CarDescription::CollectLights(const std::vector<MeshMarker>& markers) {
    // Only the first call has an effect. Later calls, such as for another model of the same car,
    // would otherwise add every light again.
    if (lightsCollected) return;
    lightsCollected = true;
    for (const MeshMarker& m : markers) {
        // Markers are matched by the start of their name, so numbered ones count too. The distance
        // between the marker's two points becomes the light's second value, and the last value
        // tells red (0) from blue (1).
        if (WideStartsWithNoCase(m.name, u"COP_RED"))
            copLights.push_back({m.first, (m.second - m.first).Length(), 0});
        if (WideStartsWithNoCase(m.name, u"COP_BLUE"))
            copLights.push_back({m.first, (m.second - m.first).Length(), 1});
        if (WideStartsWithNoCase(m.name, u"TRAIL")) trailPoints.push_back(m.first);
        if (WideStartsWithNoCase(m.name, u"HEADLIGHT")) headLights.push_back({m.first});
        if (WideStartsWithNoCase(m.name, u"BRAKELIGHT")) brakeLights.push_back({m.first});
        if (WideStartsWithNoCase(m.name, u"REARLIGHT")) rearLights.push_back({m.first});
    }
    // The bounds from the file stay in force unless the configuration asks for recomputing; the
    // setting counts as 0 when absent.
    if (ConfigStore().Find(u"AUTOCOMPUTE_CARS").GetInt(0) != 0) RecomputeBounds();
}

void CarDescription::RecomputeBounds() {
    if (boundsRecomputed) return;
    // Set before the test below, so a call made while skins or chassis files are still empty uses
    // up the single attempt. Load has to come first.
    boundsRecomputed = true;
    if (skins.empty() || chassisFiles.empty()) return;
    LogMessage("Recomputing bounds for %s", name);
    // The model is needed only for its part boxes and is dropped when the method ends.
    MeshInstance model(chassisFiles.front(), skins.front().name);
    ComputeBoundsFromParts(model.GetEntries());
}

void CarDescription::ComputeBoundsFromParts(const std::vector<MeshInstanceEntry>& parts) {
    // The box starts inside out, so the first body part replaces both corners.
    Vector3 lo(1e8f, 1e8f, 1e8f), hi(-1e8f, -1e8f, -1e8f);
    static const char16_t* const kWheels[4] = {u"WHEEL_1", u"WHEEL_2", u"WHEEL_3", u"WHEEL_4"};
    for (const MeshInstanceEntry& part : parts) {
        bool wheel = false;
        for (int i = 0; i < 4; ++i) {
            if (WideEqualsNoCase(part.name, kWheels[i])) {
                wheelPositions[i] = part.position;
                // Half the height of the wheel's box, which for an upright wheel is its radius.
                wheelRadii[i] = part.worldBounds.halfExtents.y;
                wheel = true;
            }
        }
        // Wheels and parts whose names do not start with CAR, such as add-ons, do not enlarge the
        // body box.
        if (wheel || !WideStartsWithNoCase(part.name, u"CAR")) continue;
        const Vector3 a = part.worldBounds.Min(), b = part.worldBounds.Max();
        lo = Vector3(std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z));
        hi = Vector3(std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z));
    }
    float lowestWheel = wheelPositions[0].y;
    for (int i = 1; i < 4; ++i)
        lowestWheel = std::min(lowestWheel, wheelPositions[i].y);
    // The box is stretched down to the lowest wheel centre, not to the tyre's bottom. A body from
    // 0.4 to 1.55 with wheel centres at 0.35 gets a centre height of 0.95 and a half height of
    // 0.6.
    if (lowestWheel < lo.y) lo.y = lowestWheel;
    boundsCentre = (lo + hi) * 0.5f;
    boundsHalfExtents = hi - boundsCentre;
    axleCentre12 = (wheelPositions[0] + wheelPositions[1]) * 0.5f;
    axleCentre34 = (wheelPositions[2] + wheelPositions[3]) * 0.5f;
    wheelCentre = (axleCentre12 + axleCentre34) * 0.5f;
    // Sideways offsets are dropped, so the axle and wheel centres lie on the car's middle plane
    // even when the wheels are placed slightly unevenly.
    axleCentre12.x = axleCentre34.x = wheelCentre.x = 0.0f;
}

void CarDescription::RenderPreview(const Matrix4& transform, MeshInstance* model, int32_t pass,
                                   int32_t technique) const {
    if (!model) return;
    // The boost parts stay hidden on the caller's model after this call; nothing here shows them
    // again.
    for (MeshInstanceEntry& e : model->GetEntries())
        if (WideStartsWithNoCase(e.name, u"BOOST")) e.hidden = true;
    Matrix4 m = transform;
    // Lifts the box's underside to the height of the given transform. With a centre height of 0.95
    // and a half height of 0.6 the underside lies at 0.35, and the shift is -0.35.
    m.Translate(Vector3(0.0f, boundsHalfExtents.y - boundsCentre.y, 0.0f));
    model->Render(m, pass, technique);
}

// An index out of range falls back to the first skin, and null comes back only for an empty list.
// The pointer goes into the skin vector and is void once that changes.
const CarSkin* CarDescription::SkinAt(int32_t skin) const {
    if (skins.empty()) return nullptr;
    return &skins[skin >= 0 && static_cast<size_t>(skin) < skins.size() ? static_cast<size_t>(skin) : 0];
}

std::unique_ptr<MeshInstance> CarDescription::CreateModel(WStringView file, int32_t skin) const {
    const CarSkin* s = SkinAt(skin);
    return std::make_unique<MeshInstance>(file, s ? WStringView(s->name) : WStringView());
}

// ---- drive figures ---------------------------------------------------------------------------

bool CarDescription::CanDrive(std::string* reason) const {
    // The tests use "not above 0" so that a NaN fails as well. Only the first wheel's radius is
    // asked for because the speed and force formulas below use no other. The first failing test
    // supplies the reason, which is left untouched when the car can drive.
    const char* why = nullptr;
    if (!(mass > 0.0f))
        why = "its mass is not above 0";
    else if (!(wheelRadii[0] > 0.0f))
        why = "its first wheel radius is not above 0";
    else if (torqueCurve.empty())
        why = "it has no torque points";
    else if (forwardGearCount < 1)
        why = "it has no forward gear";
    else if (gearRatios.size() != static_cast<size_t>(forwardGearCount) + 2)
        why = "its gear list does not hold the forward gears, reverse and neutral";
    if (why && reason) *reason = why;
    return why == nullptr;
}

int32_t CarDescription::UsableForwardGears() const {
    // Signed 64-bit arithmetic lets a list shorter than two give a negative number instead of a
    // huge one. Five forward gears with a list of six ratios leave four usable.
    const int64_t listed = static_cast<int64_t>(gearRatios.size()) - 2;
    const int64_t n = std::min<int64_t>(forwardGearCount, listed);
    return n > 0 ? static_cast<int32_t>(n) : 0;
}

float CarDescription::GearRatio(int32_t gear) const {
    // The list starts with reverse (gear -1, index 0) and neutral (gear 0, index 1), so first gear
    // is at index 2. A gear outside the list has ratio 0 and thus no drive.
    const int64_t index = static_cast<int64_t>(gear) + 1;
    if (index < 0 || index >= static_cast<int64_t>(gearRatios.size())) return 0.0f;
    return gearRatios[static_cast<size_t>(index)];
}

float CarDescription::EngineRpm(float speed, int32_t gear, float factor) const {
    const float r = wheelRadii[0];
    // Speed over the effective radius, 1.2 times the stored one, is the wheel's turning rate,
    // which the ratios and 60 / 2π make engine rpm. Speed 100, radius 3, ratio 3, differential 4
    // and factor 1 give about 3183 rpm.
    float rpm = r > 0.0f ? speed / (r * 1.2f) * GearRatio(gear) * differentialRatio * factor * 60.0f / kTwoPi : 0.0f;
    // First gear and reverse do not fall below 1000 rpm, so a standing car has torque to start
    // with. Higher gears report their low figure as it is.
    if ((gear == 1 || gear == -1) && rpm < 1000.0f) rpm = 1000.0f;
    return rpm;
}

// The curve has one point per 500 rpm beginning at 0, and values between points are interpolated.
// At 3250 rpm the result is halfway between points 6 and 7, times torqueScale. Beyond the last
// point its torque is held.
float CarDescription::TorqueAt(float rpm) const {
    const int32_t n = static_cast<int32_t>(torqueCurve.size());
    if (n == 0) return 0.0f;
    // Out-of-range speeds (and a NaN) land on the curve's ends before the conversion.
    const float position = ClampFloat(rpm * 0.002f, 0.0f, static_cast<float>(n - 1));
    int32_t i = std::isfinite(position) ? static_cast<int32_t>(position) : 0;
    if (i > n - 1) i = n - 1;
    // At the last point both ends of the interpolation are the same entry, so the list is not read
    // past its end.
    const int32_t j = std::min(i + 1, n - 1);
    float t = ClampFloat((rpm - 500.0f * static_cast<float>(i)) * 0.002f, 0.0f, 1.0f);
    if (!std::isfinite(t)) t = 0.0f;
    const float a = torqueCurve[static_cast<size_t>(i)], b = torqueCurve[static_cast<size_t>(j)];
    return (a + t * (b - a)) * torqueScale;
}

float CarDescription::DriveFactor(float torque, int32_t gear, float factor) const {
    return GearRatio(gear) * transmissionEfficiency * differentialRatio * torque * factor;
}

float CarDescription::WheelForce(float torque, int32_t gear, float throttle, float factor) const {
    const float r = wheelRadii[0];
    // The formula divides by the radius; a car without one simply gets no force.
    if (!(r > 0.0f)) return 0.0f;
    // Uses the same 1.2 radius factor as EngineRpm. Simulate holds this formula too, with engine
    // power in place of throttle, so a change here belongs there as well.
    return GearRatio(gear) / (r * 1.2f) * transmissionEfficiency * differentialRatio * torque * throttle * factor *
           140.0f;
}

int32_t CarDescription::ChooseGear(float hysteresis, float speed, float factor) const {
    int32_t best = 1;
    float threshold = -100000.0f;
    const int32_t gears = UsableForwardGears();
    for (int32_t g = 1; g <= gears; ++g) {
        const float rpm = EngineRpm(speed, g, factor);
        const float force = factor * TorqueAt(rpm) * differentialRatio * GearRatio(g) * transmissionEfficiency;
        // A higher gear must beat the last chosen one by the hysteresis. With 0.45 and a force of
        // 1000 in first, second needs at least 1450. With 0 a tie goes to the higher gear. Without
        // usable gears the answer stays 1.
        if (force >= threshold) {
            best = g;
            threshold = force * (1.0f + hysteresis);
        }
    }
    return best;
}

int32_t CarDescription::ChooseAutomaticGearAtSpeed(float hysteresis, int32_t currentGear, float speed,
                                                   const CarSetup& setup, float condition) const {
    // The same ratio factor goes into the gear choice and into the rpm of each candidate gear. The
    // condition comes from the argument, not from the setup.
    const float k = setup.RatioFactor();
    return ChooseAutomaticGear(hysteresis, currentGear, setup.PowerFactor(condition), k,
                               [&](int32_t g) { return EngineRpm(speed, g, k); });
}

float CarDescription::ShiftRpm(int32_t gear, float factor) const {
    // The top gear has no next one to shift to, and 0 stands for "no shift point".
    if (gear >= forwardGearCount) return 0.0f;
    // Steps through whole speeds until the next gear pulls harder, then gives the rpm in the
    // present gear at that speed. If that does not happen below 10000, the result is 0. A call can
    // take 20000 torque lookups, so the result is worth keeping.
    for (int32_t speed = 0; speed < 10000; ++speed) {
        const float v = static_cast<float>(speed);
        const float here = factor * TorqueAt(EngineRpm(v, gear, factor)) * GearRatio(gear) * transmissionEfficiency *
                           differentialRatio;
        const float next = factor * TorqueAt(EngineRpm(v, gear + 1, factor)) * GearRatio(gear + 1) *
                           transmissionEfficiency * differentialRatio;
        if (here < next) return EngineRpm(v, gear, factor);
    }
    return 0.0f;
}

float CarDescription::FreeRevRpm(float rpm, bool inGear, float throttle, float dt) const {
    const float t = ClampFloat(throttle, 0.0f, 1.0f);
    // In gear the rpm changes by -2000 to +2000 per second and holds at half throttle. Out of gear
    // it moves faster, -4000 to +6000, and holds at 0.4.
    const float e = inGear ? 2.0f * t - 1.0f : 5.0f * t - 2.0f;
    float result = rpm + e * 2000.0f * dt;
    // One step above the last torque point: 17 points end at 8000 rpm and allow 8500.
    const float top = 500.0f * static_cast<float>(torqueCurve.size());
    if (result > top) result = top;
    // The lower limit comes last, so it wins over a very short curve's top, and its negated test
    // turns a NaN into 1000 too.
    if (!(result >= 1000.0f)) result = 1000.0f;
    return result;
}

Vector3 CarDescription::Resistance(const Vector3& v, float extraDrag, bool withRolling) const {
    // Air drag grows with the square of the speed and points against the motion; rolling friction
    // is linear and acts along z only. At z speed 100, aeroFriction 0.3 and rollFriction 9 give
    // -3000 - 900 = -3900.
    Vector3 r = v * (-(aeroFriction + extraDrag) * v.Length());
    if (withRolling) r.z -= rollFriction * v.z;
    return r;
}

float CarDescription::SteerSpeedFactor(float speed, float throttleBrake) const {
    if (speed < driftStartVelocity) return 1.0f;
    // A zero range would divide by zero, so it counts as fully past the range.
    const float f = driftVelocityRange != 0.0f
                        ? ClampFloat((speed - driftStartVelocity) / driftVelocityRange, 0.0f, 1.0f)
                        : 1.0f;
    // With start 30 and range 275, speed 167.5 gives 0.6 without throttle and 0.55 with full
    // throttle. From 305 up the factor is 0.15 to 0.1, so some steering remains.
    return ClampFloat(1.05f - 0.9f * f - 0.05f * throttleBrake, 0.1f, 1.0f);
}

// Drives the car from rest in a straight line for kAccelerationSteps steps of 1/75 second,
// choosing the gear anew each step without any shift time. A time stays -1 when its speed is not
// reached. Each output pointer may be null.
void CarDescription::Simulate(const CarSetup& setup, float hysteresis, float* time100, float* time160,
                              float* time250, float* topSpeed, AccelerationTable* table) const {
    float t100 = -1.0f, t160 = -1.0f, t250 = -1.0f;
    float v = 0.0f;
    const float dt = 1.0f / 75.0f;
    const float k = setup.RatioFactor();
    const float power = setup.PowerFactor(setup.condition);
    const float extraDrag = setup.ExtraDrag();
    const float r = wheelRadii[0];
    for (int32_t i = 0; i < kAccelerationSteps; ++i) {
        const int32_t gear = ChooseGear(hysteresis, v, k);
        const float rpm = EngineRpm(v, gear, k);
        const float resistance = Resistance(Vector3(0.0f, 0.0f, v), extraDrag, true).z;
        const float drive = r > 0.0f ? power * TorqueAt(rpm) * GearRatio(gear) / (r * 1.2f) * transmissionEfficiency *
                                           differentialRatio * k * 140.0f
                                     : 0.0f;
        const float net = drive + resistance;
        // Without a mass above 0 the car stays at rest instead of dividing by zero.
        v += mass > 0.0f ? net / mass * dt : 0.0f;
        // Factor from internal speed to km/h: 100 km/h corresponds to about 277.8.
        const float kmh = v * 0.36f;
        const float seconds = static_cast<float>(i) / 75.0f;
        if (t100 < 0.0f && kmh >= 100.0f) t100 = seconds;
        if (t160 < 0.0f && kmh >= 160.0f) t160 = seconds;
        if (t250 < 0.0f && kmh >= 250.0f) t250 = seconds;
        if (table) {
            // The table keeps the speed after the step in internal units, next to the net force
            // that led to it. Its arrays must hold kAccelerationSteps entries.
            table->speed[static_cast<size_t>(i)] = v;
            table->force[static_cast<size_t>(i)] = net;
        }
    }
    if (time100) *time100 = t100;
    if (time160) *time160 = t160;
    if (time250) *time250 = t250;
    // The speed after the last step, which is the true top speed only if the run is long enough
    // for the forces to balance.
    if (topSpeed) *topSpeed = v * 0.36f;
}

void CarDescription::ComputePerformanceFigures(const CarSetup& setup, float* time100, float* time160,
                                               float* time250, float* topSpeed) const {
    // An automatic is run with a hysteresis of 0.45 and so stays longer in low gears; a manual
    // gearbox takes the strongest gear at every speed.
    Simulate(setup, setup.manualGears ? 0.0f : 0.45f, time100, time160, time250, topSpeed, nullptr);
}

void CarDescription::SimulateAccelerationTable(const CarSetup& setup, AccelerationTable* table) const {
    if (!table) return;
    // Always runs without hysteresis, whatever the gearbox, so the times can differ from
    // ComputePerformanceFigures for an automatic. finalSpeed is in km/h, unlike the speeds listed
    // in the same table.
    Simulate(setup, 0.0f, &table->time100, &table->time160, &table->time250, &table->finalSpeed, table);
}

}  // namespace zr
