/*
 * Lets the user edit the figures of one car from a CarList at a time and save them to that car's
 * own file. The constructor loads the list, collects the names, builds the rows and hands both to
 * the base dialog. The rows hold no car themselves: each looks up the selected one through
 * Current() when it is used, so a single set of rows serves the whole list. Reading and showing go
 * through fields_, while saving and the file name go straight to the current car.
 */
#include "editor/app/car_settings_dialog.h"

#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/format.h"
#include "vehicles/cardata/car_list.h"

namespace zr {

namespace {

constexpr const char16_t* kCaption = u"Car settings";

}  // namespace

// Keeps a reference to the list, not a copy, so the list must outlive the dialog.
CarSettingsDialog::CarSettingsDialog(CarList& list, QWidget* parent) : SettingsDialog(kCaption, parent), list_(list) {
    list.Load();
    std::vector<WString> names;
    // Names are gathered in list order, because Current() uses the selected index directly as an
    // index into the list.
    for (int32_t i = 0; i < list.Count(); ++i) {
        list.Get(i)->RecomputeBounds();
        names.push_back(list.Get(i)->name);
    }
    // The rows must exist before Finish receives them, and AddRows needs fields_ to be set.
    fields_ = new PageFields;
    AddRows();
    Finish(names, fields_);
}

CarSettingsDialog::~CarSettingsDialog() = default;

// Null while nothing is selected, that is, while the index is negative.
CarDescription* CarSettingsDialog::Current() const {
    return CurrentIndex() >= 0 ? list_.Get(CurrentIndex()) : nullptr;
}

void CarSettingsDialog::AddRows() {
    // The figures of the shown car (a row is read and shown only while there is one).
    auto car = [this](auto CarDescription::*member) {
        using V = std::remove_reference_t<decltype(std::declval<CarDescription&>().*member)>;
        // The getter returns a reference into the car itself, so a value written through it
        // changes the list's entry in memory before any save. It captures the member pointer by
        // value because it outlives this call.
        return FieldAt<V>([this, member]() -> V& { return Current()->*member; });
    };
    // Three numbers are the least that leaves one forward gear after the two subtracted below.
    PageOptions gears;
    gears.format = "%.3f";
    gears.minimumCount = 3;
    gears.countHint = "reverse, neutral and at least one forward gear";
    PageOptions torque;
    torque.format = "%.0f";
    torque.minimumCount = 1;
    torque.countHint = "the torque at 0 rpm, then one every 500 rpm";
    const PageControl F = PageControl::kFloat;
    const PageControl I = PageControl::kInt;
    PageRow gearRow{1122, "Gears:", PageControl::kNumberList, car(&CarDescription::gearRatios), gears};
    // Derives the forward gear count from the list length, leaving out reverse and neutral: seven
    // ratios give 5, the minimum of three gives 1.
    gearRow.written = [this] {
        if (CarDescription* c = Current())
            c->forwardGearCount = static_cast<int32_t>(c->gearRatios.size()) - 2;
    };
    // This edits the integer text key, not the name string that the list and the file name use.
    fields_->AddRow({1097, "Name:", I, car(&CarDescription::nameTextKey)});
    fields_->AddRow({1151, "Hitpoints scale:", F, car(&CarDescription::hitpointsScale)});
    fields_->AddRow(std::move(gearRow));
    fields_->AddRows({
        {1098, "Differential ratio:", F, car(&CarDescription::differentialRatio)},
        {1099, "Transmission efficiency:", F, car(&CarDescription::transmissionEfficiency)},
        {1102, "Torque:", PageControl::kNumberList, car(&CarDescription::torqueCurve), torque},
        {1101, "Torque scale:", F, car(&CarDescription::torqueScale)},
        {1100, "Roll friction:", F, car(&CarDescription::rollFriction)},
        {1123, "Aero Friction:", F, car(&CarDescription::aeroFriction)},
        {1125, "Rotational friction:", F, car(&CarDescription::rotationalFriction)},
        {1126, "Mass:", F, car(&CarDescription::mass)},
        {1129, "Brake Power:", F, car(&CarDescription::brakePower)},
        {1130, "Suspension ERP:", F, car(&CarDescription::suspensionErp)},
        {1131, "Suspension CFM:", F, car(&CarDescription::suspensionCfm)},
        {1127, "Traffic mult:", I, car(&CarDescription::trafficMultiplier)},
        {1128, "Parked mult:", I, car(&CarDescription::parkedMultiplier)},
        {1132, "Steering angle:", F, car(&CarDescription::steeringAngle)},
        {1133, "Accel1 pitch RPM:", F, car(&CarDescription::accel1PitchRpm)},
        {1134, "Accel2 Pitch RPM:", F, car(&CarDescription::accel2PitchRpm)},
        {1135, "Accel2 Min RPM", F, car(&CarDescription::accel2MinRpm)},
        {1136, "Accel2 Max RPM", F, car(&CarDescription::accel2MaxRpm)},
        {1137, "Accel2 Min Volume:", F, car(&CarDescription::accel2MinVolume)},
        {1138, "Accel2 Max Volume:", F, car(&CarDescription::accel2MaxVolume)},
        {1139, "Collision ERP:", F, car(&CarDescription::collisionErp)},
        {1140, "Collision CFM:", F, car(&CarDescription::collisionCfm)},
        {1105, "0-100:", F, car(&CarDescription::menuAccel100)},
        {1106, "0-160:", F, car(&CarDescription::menuAccel160)},
        {1109, "Top Speed:", F, car(&CarDescription::menuTopSpeed)},
        {1107, "Weight:", F, car(&CarDescription::menuWeight)},
        {1104, "Class:", I, car(&CarDescription::carClass)},
        {1141, "Burnout speed 1:", F, car(&CarDescription::burnoutSpeed1)},
        {1142, "Burnout speed 2:", F, car(&CarDescription::burnoutSpeed2)},
        {1145, "Burnout volume 1:", F, car(&CarDescription::burnoutVolume1)},
        {1146, "Burnout volume 2:", F, car(&CarDescription::burnoutVolume2)},
        {1143, "Blur speed 1:", F, car(&CarDescription::blurSpeed1)},
        {1144, "Blur speed 2:", F, car(&CarDescription::blurSpeed2)},
        {1147, "Blur amount 1:", F, car(&CarDescription::blurAmount1)},
        {1148, "Blur amount 2:", F, car(&CarDescription::blurAmount2)},
        {1149, "Boost blur add:", F, car(&CarDescription::boostBlurAdd)},
        {1150, "Boost blur scale:", F, car(&CarDescription::boostBlurScale)},
        {1152, "Drift start vel", F, car(&CarDescription::driftStartVelocity)},
        {1153, "Drift vel range:", F, car(&CarDescription::driftVelocityRange)},
        {1154, "Drift damper:", F, car(&CarDescription::driftDamper)},
    });
}

bool CarSettingsDialog::ReadShown() {
    return fields_->Read(this, Caption());
}

void CarSettingsDialog::ShowEntry() {
    fields_->Show();
}

// Needs a selected car, as does ShownFile: neither checks Current() for null.
bool CarSettingsDialog::WriteShown() {
    return Current()->Save();
}

// Built from the car's name, so a car named Taxi gives Vehicles\Taxi.ZRC.
WString CarSettingsDialog::ShownFile() const {
    return FormatString("Vehicles\\%s.ZRC", Current()->name);
}

// Returns at once with the dialog open. Each call makes another dialog on the one global list and
// loads that list again.
CarSettingsDialog* OpenCarSettings(QWidget* parent) {
    auto* dialog = new CarSettingsDialog(GlobalCarList(), parent);
    dialog->show();
    return dialog;
}

}  // namespace zr
