// The Misc menu's "Car Settings": a window over the game's car catalogue (the drivable cars of
// "Vehicles\*.ZRC", loaded once and shared with the running game). The designer picks a car, edits
// its figures and writes that car's file with Save; Close keeps the edits in the loaded car only.
// Any number of these windows may be open: they all edit the same loaded cars. Each deletes itself
// when it closes.
//
// Only the figures the designer changed are written into the car, when the car is switched, saved
// or the window closed (an untouched figure keeps its value bit for bit); a figure that is no number
// keeps the window on that car with a message. Gear ratios ("Gears:", reverse, neutral and the
// forward gears, three decimals) and torque points ("Torque:", one per 500 rpm) are one a line;
// empty lines are skipped, fewer than three ratios or no torque point are refused; saving the gears
// sets the forward gear count to their number minus 2. Without any car every field is disabled and
// nothing is read or written. A failed save says why; the old file stays.
#pragma once

#include <cstdint>

#include "editor/app/settings_dialog.h"
#include "editor/nodes/property_page.h"

namespace zr {

class CarDescription;
class CarList;

class CarSettingsDialog : public SettingsDialog {
public:
    // Over the list (the program's: GlobalCarList), which it loads when it is not; each car takes its
    // body box and wheels from its model.
    explicit CarSettingsDialog(CarList& list, QWidget* parent = nullptr);
    ~CarSettingsDialog() override;

    // The car shown (null without cars); its index is CurrentIndex().
    CarDescription* Current() const;
    bool SelectCar(int32_t index) { return SelectEntry(index); }
    bool SaveCar() { return SaveEntry(); }

    PageFields& Fields() { return *fields_; }
    QComboBox* CarChoice() const { return EntryChoice(); }

protected:
    bool ReadShown() override;
    void ShowEntry() override;
    bool WriteShown() override;
    WString ShownFile() const override;

private:
    void AddRows();

    CarList& list_;
    PageFields* fields_ = nullptr;
};

// Command 32825: a new car settings window over the program's car list (modeless, deleting itself
// when closed).
CarSettingsDialog* OpenCarSettings(QWidget* parent);

}  // namespace zr
