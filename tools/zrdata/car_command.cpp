// zrdata car <input.txt> <output.ZRC>
//
// Writes a car description (version 13) from a text source, through CarDescription::SaveAs. The
// car's name is the output's file name without its extension.
//
// The source: one field a line, "field value...", words separated by blanks, '#' starting a
// comment. Fields are named as the members of CarDescription (vehicles/cardata/car_description.h)
// and each may be given once:
//
//   integers     nameTextKey forwardGearCount trafficMultiplier parkedMultiplier carClass
//   floats       hitpointsScale differentialRatio transmissionEfficiency torqueScale rollFriction
//                aeroFriction rotationalFriction spareFactor mass brakePower suspensionErp
//                suspensionCfm steeringAngle collisionErp collisionCfm accel1PitchRpm
//                accel2PitchRpm accel2MinRpm accel2MaxRpm accel2MinVolume accel2MaxVolume
//                burnoutSpeed1 burnoutSpeed2 burnoutVolume1 burnoutVolume2 menuAccel100
//                menuAccel160 menuTopSpeed menuWeight blurSpeed1 blurSpeed2 blurAmount1 blurAmount2
//                boostBlurAdd boostBlurScale driftStartVelocity driftVelocityRange driftDamper
//   lists        gearRatios (reverse, neutral, forward gears)  torqueCurve (one point per 500 rpm
//                from 0); one value or more
//   points       boundsCentre boundsHalfExtents axleCentre12 axleCentre34 wheelCentre: x y z
//   wheels       wheelPositions: x y z of wheels 1 to 4 (12 values); wheelRadii: 4 values
//
// A field not given keeps the value a version 0 file yields (hitpointsScale, torqueScale and
// brakePower 1, steeringAngle 0.66, collisionCfm 0.001, carClass 1, the sound, menu, blur and
// drift figures of older files; 0 for the rest), except: forwardGearCount is the number of
// gearRatios minus 2, menuWeight is the mass, and the axle centres and the wheel centre come from
// the wheel positions (midpoints with x = 0).
//
// A bad source (unknown field, wrong number of values, a value that is not a finite number, a
// field given twice) is reported as file:line: reason, and nothing is written (exit status 1).

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/identifiers.h"
#include "tools/zrdata/commands.h"
#include "tools/zrdata/text_source.h"
#include "vehicles/cardata/car_description.h"

namespace zr::tools {

namespace {

enum class Kind { kInt, kFloat, kList, kPoint, kWheelPositions, kWheelRadii };

struct Field {
    Kind kind;
    int32_t CarDescription::*i = nullptr;
    float CarDescription::*f = nullptr;
    std::vector<float> CarDescription::*list = nullptr;
    Vector3 CarDescription::*point = nullptr;
};

const std::map<std::string, Field>& Fields() {
    using D = CarDescription;
    auto I = [](int32_t D::*m) { Field x{Kind::kInt}; x.i = m; return x; };
    auto F = [](float D::*m) { Field x{Kind::kFloat}; x.f = m; return x; };
    auto L = [](std::vector<float> D::*m) { Field x{Kind::kList}; x.list = m; return x; };
    auto P = [](Vector3 D::*m) { Field x{Kind::kPoint}; x.point = m; return x; };
    static const std::map<std::string, Field> fields = {
        {"nameTextKey", I(&D::nameTextKey)},
        {"hitpointsScale", F(&D::hitpointsScale)},
        {"forwardGearCount", I(&D::forwardGearCount)},
        {"gearRatios", L(&D::gearRatios)},
        {"differentialRatio", F(&D::differentialRatio)},
        {"transmissionEfficiency", F(&D::transmissionEfficiency)},
        {"torqueCurve", L(&D::torqueCurve)},
        {"torqueScale", F(&D::torqueScale)},
        {"rollFriction", F(&D::rollFriction)},
        {"aeroFriction", F(&D::aeroFriction)},
        {"rotationalFriction", F(&D::rotationalFriction)},
        {"spareFactor", F(&D::spareFactor)},
        {"mass", F(&D::mass)},
        {"trafficMultiplier", I(&D::trafficMultiplier)},
        {"parkedMultiplier", I(&D::parkedMultiplier)},
        {"brakePower", F(&D::brakePower)},
        {"suspensionErp", F(&D::suspensionErp)},
        {"suspensionCfm", F(&D::suspensionCfm)},
        {"steeringAngle", F(&D::steeringAngle)},
        {"accel1PitchRpm", F(&D::accel1PitchRpm)},
        {"accel2PitchRpm", F(&D::accel2PitchRpm)},
        {"accel2MinRpm", F(&D::accel2MinRpm)},
        {"accel2MaxRpm", F(&D::accel2MaxRpm)},
        {"accel2MinVolume", F(&D::accel2MinVolume)},
        {"accel2MaxVolume", F(&D::accel2MaxVolume)},
        {"burnoutSpeed1", F(&D::burnoutSpeed1)},
        {"burnoutSpeed2", F(&D::burnoutSpeed2)},
        {"burnoutVolume1", F(&D::burnoutVolume1)},
        {"burnoutVolume2", F(&D::burnoutVolume2)},
        {"collisionErp", F(&D::collisionErp)},
        {"collisionCfm", F(&D::collisionCfm)},
        {"menuAccel100", F(&D::menuAccel100)},
        {"menuAccel160", F(&D::menuAccel160)},
        {"menuTopSpeed", F(&D::menuTopSpeed)},
        {"menuWeight", F(&D::menuWeight)},
        {"carClass", I(&D::carClass)},
        {"boundsCentre", P(&D::boundsCentre)},
        {"boundsHalfExtents", P(&D::boundsHalfExtents)},
        {"wheelPositions", Field{Kind::kWheelPositions}},
        {"wheelRadii", Field{Kind::kWheelRadii}},
        {"axleCentre12", P(&D::axleCentre12)},
        {"axleCentre34", P(&D::axleCentre34)},
        {"wheelCentre", P(&D::wheelCentre)},
        {"blurSpeed1", F(&D::blurSpeed1)},
        {"blurSpeed2", F(&D::blurSpeed2)},
        {"blurAmount1", F(&D::blurAmount1)},
        {"blurAmount2", F(&D::blurAmount2)},
        {"boostBlurAdd", F(&D::boostBlurAdd)},
        {"boostBlurScale", F(&D::boostBlurScale)},
        {"driftStartVelocity", F(&D::driftStartVelocity)},
        {"driftVelocityRange", F(&D::driftVelocityRange)},
        {"driftDamper", F(&D::driftDamper)},
    };
    return fields;
}

// The values of a line after its field name as floats; false when one is not a finite number.
bool Floats(const Line& line, std::vector<float>* out) {
    out->clear();
    for (size_t i = 1; i < line.words.size(); ++i) {
        float v;
        if (!ToFloat(line.words[i], &v)) return false;
        out->push_back(v);
    }
    return true;
}

// Reads the source into the description; false after printing the first fault.
bool ReadCarSource(const std::string& path, const std::string& text, CarDescription* car) {
    car->SetOlderFileDefaults(0);
    std::set<std::string> given;
    for (const Line& line : SplitLines(text)) {
        const std::string& name = line.words[0];
        const auto found = Fields().find(name);
        if (found == Fields().end()) {
            PrintError(Where(path, line) + "unknown field " + name);
            return false;
        }
        if (!given.insert(name).second) {
            PrintError(Where(path, line) + name + " is given twice");
            return false;
        }
        const Field& field = found->second;
        const size_t count = line.words.size() - 1;
        if (field.kind == Kind::kInt) {
            int32_t v;
            if (count != 1 || !ToInt(line.words[1], &v)) {
                PrintError(Where(path, line) + name + " takes one whole number");
                return false;
            }
            car->*field.i = v;
            continue;
        }
        std::vector<float> values;
        if (!Floats(line, &values)) {
            PrintError(Where(path, line) + name + " takes finite numbers");
            return false;
        }
        size_t wanted = 0;
        switch (field.kind) {
            case Kind::kFloat: wanted = 1; break;
            case Kind::kPoint: wanted = 3; break;
            case Kind::kWheelPositions: wanted = 12; break;
            case Kind::kWheelRadii: wanted = 4; break;
            default: break;
        }
        if (field.kind == Kind::kList ? count == 0 : count != wanted) {
            PrintError(Where(path, line) + name +
                       (field.kind == Kind::kList ? " takes one value or more"
                                                  : " takes " + std::to_string(wanted) +
                                                        (wanted == 1 ? " value" : " values")));
            return false;
        }
        switch (field.kind) {
            case Kind::kFloat: car->*field.f = values[0]; break;
            case Kind::kList: car->*field.list = values; break;
            case Kind::kPoint: car->*field.point = Vector3(values[0], values[1], values[2]); break;
            case Kind::kWheelPositions:
                for (int w = 0; w < 4; ++w)
                    car->wheelPositions[w] = Vector3(values[3 * w], values[3 * w + 1], values[3 * w + 2]);
                break;
            case Kind::kWheelRadii:
                for (int w = 0; w < 4; ++w)
                    car->wheelRadii[w] = values[static_cast<size_t>(w)];
                break;
            default: break;
        }
    }
    if (!given.count("forwardGearCount"))
        car->forwardGearCount = static_cast<int32_t>(car->gearRatios.size()) - 2 > 0
                                    ? static_cast<int32_t>(car->gearRatios.size()) - 2
                                    : 0;
    if (!given.count("menuWeight")) car->menuWeight = car->mass;
    Vector3 front = (car->wheelPositions[0] + car->wheelPositions[1]) * 0.5f;
    Vector3 rear = (car->wheelPositions[2] + car->wheelPositions[3]) * 0.5f;
    Vector3 middle = (front + rear) * 0.5f;
    front.x = rear.x = middle.x = 0.0f;
    if (!given.count("axleCentre12")) car->axleCentre12 = front;
    if (!given.count("axleCentre34")) car->axleCentre34 = rear;
    if (!given.count("wheelCentre")) car->wheelCentre = middle;
    return true;
}

// The file name of a path without folder and extension.
std::string Stem(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

}  // namespace

int RunCar(const std::vector<std::string>& args) {
    const Command& self = *FindCommand("car");
    std::vector<std::string> positional, options;
    std::string error;
    if (!SplitArguments(args, {}, &positional, &options, &error)) return UsageError(self, error);
    if (positional.size() != 2) return UsageError(self, "expected an input and an output file");
    std::string text;
    if (!ReadInputFile(positional[0], &text)) return kExitData;
    CarDescription car;
    if (!ReadCarSource(positional[0], text, &car)) return kExitData;
    car.name = FromUtf8(Stem(positional[1]));
    car.nameHash = car.name.empty() ? 0 : static_cast<int32_t>(HashWideString(car.name));
    if (RefuseOutputs({positional[1]})) return kExitData;
    if (!car.SaveAs(FromUtf8(positional[1]))) {
        PrintError("cannot write " + positional[1]);
        return kExitData;
    }
    std::string reason;
    if (!car.CanDrive(&reason))
        std::fprintf(stderr, "zrdata: note: %s cannot be driven (%s); the car list will leave it out\n",
                     positional[1].c_str(), reason.c_str());
    return kExitOk;
}

}  // namespace zr::tools
