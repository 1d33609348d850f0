/*
 * Fills the property pages, description lines, view placements and car preview behind the traits
 * declared for the scene kinds. A page is a table of rows, each tying a control number and a label
 * to a field of the node. Most kinds hand that table to RunNodePage, while the car and the camera
 * run their own PropertyPage because they add a completer or a button to it. The camera part also
 * samples the camera's move and records what the running scene shows along it, which the page
 * starts from its button.
 */
#include "editor/nodes/scene_kinds.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/window/qt/qt_application.h"
#include "devices/video/post_effects.h"
#include "editor/nodes/editor_ui.h"
#include "editor/nodes/mission_root_editor.h"
#include "game/game_mlp.h"
#include "mission/nodes/mission_services.h"
#include "vehicles/cardata/car_description.h"
#include "vehicles/cardata/car_list.h"
#include "world/lights/light_manager.h"
#include "world/visibility/racing_scene.h"
#include "world/world_loader.h"

namespace zr {

namespace {

constexpr PageControl kInt = PageControl::kInt;
constexpr PageControl kFloat = PageControl::kFloat;
constexpr PageControl kText = PageControl::kText8;
constexpr PageControl kCheck = PageControl::kCheck;

// For rows that hold an angle: the sky's rotation and the camera's two fields of view.
PageOptions Degrees() {
    PageOptions options;
    options.degrees = true;
    return options;
}

// For rows that name a file of the game: the page puts the text to IsSafeRelativePath. The check
// is held as a function pointer, so the options can be copied into as many rows as need them.
PageOptions GamePath() {
    PageOptions options;
    options.accepts = &IsSafeRelativePath;
    return options;
}

// The rows of a place in the world: its X, Y and Z, numbered from the first control on. A typed
// place moves the node; a placement from the game's view shows at the page's next opening.
using PlaceLabels = const char* const[3];
constexpr PlaceLabels kPlace = {"Position X", "Position Y", "Position Z"};
constexpr PlaceLabels kStartPlace = {"Start X", "Start Y", "Start Z"};
constexpr PlaceLabels kEndPlace = {"End X", "End Y", "End Z"};

// Appends three rows with consecutive control numbers: a first of 1301 gives 1301, 1302 and 1303.
// The rows are tied to the floats of the vector itself, not to the local array of pointers, so the
// vector has to outlive the page.
void AddPositionRows(std::vector<PageRow>& rows, int32_t first, const PlaceLabels& labels, Vector3& at) {
    float* axes[3] = {&at.x, &at.y, &at.z};
    for (int32_t i = 0; i < 3; ++i)
        rows.push_back({first + i, labels[i], kFloat, FieldOf(*axes[i])});
}

}  // namespace

std::vector<WString> CarTypeNames() {
    std::vector<WString> names = CarFileNames();
    // Ignoring case puts "alpha" before "Beta"; a plain comparison of character codes would put
    // every capital first.
    std::sort(names.begin(), names.end(), LessNoCase());
    return names;
}

// ---- sky -----------------------------------------------------------------------------------------

void zrEditLoadSkyTraits::Lines(TriggerEditorNode& box, const zrLoadSky& node) {
    box.Description().SetLine(node.skyName, 0);
}

// The two rows labelled "Size" are different fields: 1114 is the width and 1115 the streak length.
// Only the control numbers tell them apart, so keep those with their fields.
bool zrEditLoadSkyTraits::Page(TriggerEditorNode& box, zrLoadSky& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Load Sky",
                       {
                           {1097, "Sky:", kText, FieldOf(node.skyName), GamePath()},
                           {1098, "Rotation", kFloat, FieldOf(node.rotation), Degrees()},
                           {1033, "Enable weather", kCheck, FieldOf(node.weather)},
                           {1150, "Texture", kText, FieldOf(node.rainTexture), GamePath()},
                           {1112, "Shader", kText, FieldOf(node.rainShader), GamePath()},
                           {1152, "Density", kFloat, FieldOf(node.spawnRate)},
                           {1113, "FallMag", kFloat, FieldOf(node.fallSpeed)},
                           {1116, "WindMag", kFloat, FieldOf(node.windSpeed)},
                           {1114, "Size", kFloat, FieldOf(node.width)},
                           {1115, "Size", kFloat, FieldOf(node.streakLength)},
                       });
}

// ---- vehicles and characters ---------------------------------------------------------------------

void zrEditCreateCarTriggerTraits::Lines(TriggerEditorNode& box, const zrCreateCar& node) {
    box.Description().SetLine(FormatString("Type: %s", node.carType), 0);
}

// Built by hand instead of through RunNodePage because the completer needs the widget that AddRow
// returns for the type. That leaves this method to refresh the box's description itself after OK.
bool zrEditCreateCarTriggerTraits::Page(TriggerEditorNode& box, zrCreateCar& node, QWidget* parent) {
    PropertyPage page(u"Create Car", parent);
    PageFields& f = page.Fields();
    // The type is typed or picked from the car files; the list completes what is typed.
    QWidget* type = f.AddRow({1099, "Type", kText, FieldOf(node.carType)});
    // The cast gives null if the row's widget is no line edit; the page then works without
    // completion.
    if (auto* edit = qobject_cast<QLineEdit*>(type)) {
        QStringList names;
        for (const WString& name : CarTypeNames())
            names.push_back(ToQString(name));
        // The edit is the completer's parent, so Qt deletes the completer together with it.
        auto* completer = new QCompleter(names, edit);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        edit->setCompleter(completer);
    }
    // RenderPreview reads the stored colour as a skin index counted from 0; the offset of 1 keeps
    // the number on the page one apart from it.
    PageOptions colour;
    colour.offset = 1;
    f.AddRows({
        // Only the forward speed is set; a changed speed clears the other two components.
        {1097, "Velocity", kFloat, FieldOf(node.velocity.z), PageOptions{},
         [&node] { node.velocity.x = node.velocity.y = 0.0f; }},
        {1100, "HP", kFloat, FieldOf(node.hitPoints)},
        {1102, "Max HP", kFloat, FieldOf(node.maxHitPoints)},
        {1036, "Turn on horn", kCheck, FieldOf(node.hornOn)},
        {1038, "Turn on lights", kCheck, FieldOf(node.lightsOn)},
        {1103, "Driver", kText, FieldOf(node.driverModel), GamePath()},
        {1104, "Priority", kFloat, FieldOf(node.priority)},
        {1137, "Color", kInt, FieldOf(node.colour), colour},
        {1039, "Allow spot", kCheck, FieldOf(node.allowSpot)},
        {1139, "Boost", kFloat, FieldOf(node.boost)},
    });
    std::vector<PageRow> place;
    AddPositionRows(place, kPositionControl, kPlace, node.position);
    f.AddRows(std::move(place));
    if (!page.RunModal()) return false;
    // The type may have changed, and the box shows it in its line.
    box.UpdateDescription();
    return true;
}

zrEditCreateCarTrigger::zrEditCreateCarTrigger() = default;

// Copies the base part only. The cached models are held by unique_ptr and cannot be copied, and
// randomCar_ starts again at -1, so a copy with an unknown type picks its own random car.
zrEditCreateCarTrigger::zrEditCreateCarTrigger(const zrEditCreateCarTrigger& other) : EditNode(other) {}

zrEditCreateCarTrigger::~zrEditCreateCarTrigger() = default;

// Resolves the type to a car, the colour to a skin, and the pair to a cached model, building the
// model the first time the pair is seen; then draws it at the node's place. Each step that finds
// nothing to work with ends the call without drawing.
void zrEditCreateCarTrigger::RenderPreview(const TriggerRender& render) {
    if (!render.drawing) return;
    CarList& cars = GlobalCarList();
    int32_t index = cars.FindIndex(carType, false);
    if (index < 0) {
        // An unknown type: one random car per type text (a new pick every frame would flicker and
        // fill the cache with every car).
        if (randomCar_ < 0 || randomType_ != carType) {
            // The text is stored with the pick, so the next frame finds both set and skips this
            // block. A negative result from RandomIndex is not kept as a pick: the next frame
            // tries again.
            randomType_ = carType;
            randomCar_ = cars.RandomIndex();
        }
        index = randomCar_;
    }
    const CarDescription* car = cars.Get(index);
    // The model is built from the first chassis file, and front() on an empty list is undefined.
    if (!car || car->chassisFiles.empty()) return;
    const int32_t skinCount = static_cast<int32_t>(car->skins.size());
    // Holds the index within the skins: with 4 skins, colour 7 gives 3 and colour -1 gives 0. A
    // car without skins takes 0 as well, since the min would otherwise give -1.
    const int32_t skin = colour < 0 || skinCount == 0 ? 0 : std::min(colour, skinCount - 1);
    auto it = std::find_if(previews_.begin(), previews_.end(),
                           [&](const Preview& p) { return p.car == index && p.skin == skin; });
    if (it == previews_.end()) {
        // The entry is stored even if CreateModel returns null. The null is then found in the
        // cache on later frames, so a model that cannot be built is not tried again every frame.
        previews_.push_back(Preview{index, skin, car->CreateModel(car->chassisFiles.front(), skin)});
        // push_back may move the vector's storage, which makes the old iterator invalid, so it is
        // taken anew.
        it = previews_.end() - 1;
    }
    MeshInstance* model = it->model.get();
    if (!model) return;
    Matrix4 world = Matrix4::Rotation(rotation);
    // Set after the rotation, because Matrix4::Rotation makes a whole new matrix.
    world.SetTranslation(position);
    render.drawing->DrawInstance(*model, render.layerBit,
                                 [&](int32_t pass) { car->RenderPreview(world, model, pass, 0); });
}

// Reached through SpawnerTraits::Place, which passes the pose as sent. The character kind hides
// that Place with its own and puts the placement on the ground first; registration picks it up
// because it names Self::Place.
void PlaceSpawner(zrCreateEntityBase& node, const TriggerPlacement& placement) {
    PlaceEntitySpawner(node, placement.position, placement.rotation);
}

void DescribeSpawner(TriggerEditorNode& box, const zrCreateEntityBase& node) {
    box.Description().SetLine(node.parameters.typeName, 0);
}

// One page for all the spawner kinds; only the caption differs, taken from each kind's title. The
// place has no rows here and is set by PlaceSpawner.
bool RunSpawnerPage(TriggerEditorNode& box, zrCreateEntityBase& node, QWidget* parent, WStringView caption) {
    return RunNodePage(box, parent, caption,
                       {
                           {1033, "Type", kText, FieldOf(node.parameters.typeName)},
                           {1100, "HP", kFloat, FieldOf(node.parameters.hitPoints)},
                           {1102, "Max HP", kFloat, FieldOf(node.parameters.maxHitPoints)},
                       });
}

bool zrEditCreateAITraits::Page(TriggerEditorNode& box, zrCreateAI&, QWidget* parent) {
    return RunNodePage(box, parent, u"Create AI", {});
}

// The constraint rows follow the order of the array: control 1038 plus the index, so
// constraints[4] is 1042. Reordering the array would silently swap what the check boxes mean.
bool zrEditCreateChopperAITraits::Page(TriggerEditorNode& box, zrCreateChopperAI& node, QWidget* parent) {
    ChopperPilotSettings& s = node.settings;
    return RunNodePage(box, parent, u"Create Chopper AI",
                       {
                           {1037, "Move (dont shoot)", kCheck, FieldOf(s.moveOnly)},
                           {1034, "Cannon", kCheck, FieldOf(s.cannon)},
                           {1035, "Rockets", kCheck, FieldOf(s.rockets)},
                           {1036, "Missiles", kCheck, FieldOf(s.missiles)},
                           {1140, "Throttle", kFloat, FieldOf(s.throttle)},
                           {1139, "Velocity", kFloat, FieldOf(s.velocity)},
                           {1038, "Constrain XZ rotate", kCheck, FieldOf(s.constraints[0])},
                           {1039, "Constrain Y rotate", kCheck, FieldOf(s.constraints[1])},
                           {1040, "Constrain F/R", kCheck, FieldOf(s.constraints[2])},
                           {1041, "Constrain L/R", kCheck, FieldOf(s.constraints[3])},
                           {1042, "Constrain U/D", kCheck, FieldOf(s.constraints[4])},
                       });
}

// ---- race, script link, camera, post effect and building trigger ---------------------------------

void zrEditCheckpointTraits::Lines(TriggerEditorNode& box, const zrCheckpoint& node) {
    box.Description().SetLine(FormatString("AlwaysRender = %s", BoolText(node.alwaysVisible)), 0);
}

bool zrEditCheckpointTraits::Page(TriggerEditorNode& box, zrCheckpoint& node, QWidget* parent) {
    // Kept in a named vector, not passed as a list at once, so that the position rows can be
    // appended before the page runs.
    std::vector<PageRow> rows = {
        {1101, "Mesh", kText, FieldOf(node.mesh), GamePath()},
        {1103, "Sound", kText, FieldOf(node.sound), GamePath()},
        {1102, "HUD", kText, FieldOf(node.hud), GamePath()},
        {1104, "Visual", kText, FieldOf(node.visual), GamePath()},
        {1033, "Always Visible", kCheck, FieldOf(node.alwaysVisible)},
        {1120, "Size", kFloat, FieldOf(node.sizeSetting)},
    };
    AddPositionRows(rows, kPositionControl, kPlace, node.position);
    return RunNodePage(box, parent, u"Checkpoint", std::move(rows));
}

bool zrEditFinishTraits::Page(TriggerEditorNode& box, zrFinish& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Finish",
                       {
                           {1119, "LapCount", kInt, FieldOf(node.lapCount)},
                           {1120, "Track direction", kInt, FieldOf(node.trackDirection)},
                           {1149, "AI look ahead time (sec):", kFloat, FieldOf(node.aiLookAhead)},
                       });
}

void zrEditScriptLinkTraits::Lines(TriggerEditorNode& box, const zrScriptLink& node) {
    box.Description().SetLine(node.scriptName, 0);
}

bool zrEditScriptLinkTraits::Page(TriggerEditorNode& box, zrScriptLink& node, QWidget* parent) {
    // The node loads "Scripts\<name>.zrScript": the name is one file name.
    PageOptions oneName;
    // Stricter than GamePath, which takes a relative path. The refusal text tells the user why a
    // typed name is not taken.
    oneName.accepts = &IsSafeFileName;
    oneName.refusal = "must be the name of one script file";
    return RunNodePage(box, parent, u"Script Link",
                       {
                           {1100, "Script:", kText, FieldOf(node.scriptName), oneName},
                           {1042, "Clean old script", kCheck, FieldOf(node.cleanOldScript)},
                       });
}

void zrEditCreateCameraTriggerTraits::Place(zrCreateCamera& node, const TriggerPlacement& placement) {
    const Quaternion& r = placement.rotation;
    // Negating x, y and z reverses the turn of a unit quaternion: a quarter turn about Y, (0,
    // 0.707, 0, 0.707), is stored as (0, -0.707, 0, 0.707).
    const Quaternion conjugate(-r.x, -r.y, -r.z, r.w);
    // One placement writes one end of the move and leaves the other as it was, so a full move
    // takes two placements.
    if (placement.endPose) {
        node.endPosition = placement.position;
        node.endRotation = conjugate;
    } else {
        node.startPosition = placement.position;
        node.startRotation = conjugate;
    }
}

void zrEditCreateCameraTriggerTraits::Lines(TriggerEditorNode& box, const zrCreateCamera& node) {
    box.Description().SetLine(FormatString("Mode: %d", node.cameraMode), 0);
}

std::vector<zrCreateCamera::Motion> CameraVisibilitySamples(const zrCreateCamera& camera) {
    // At 0.1 seconds a step this covers 600 seconds, the figure RunCameraPage gives in its
    // warning; change the two together.
    constexpr int kMostSteps = 6000;
    std::vector<zrCreateCamera::Motion> samples;
    zrCreateCamera::Motion last;
    last.position = Vector3(0, 0, 0);
    last.rotation = Quaternion(0, 0, 0, 1);
    last.fov = 0.0f;
    for (int step = 0; step < kMostSteps; ++step) {
        // The time is worked out from the step number, not summed up, so rounding errors do not
        // build up over thousands of steps.
        const zrCreateCamera::Motion m = camera.Evaluate(0.1f * static_cast<float>(step));
        // The last pose is recorded however little it differs from the one before. A finished move
        // therefore gives at least one sample, and an empty result can stand for a move that does
        // not end.
        if (m.complete) {
            samples.push_back(m);
            return samples;
        }
        // Measured from the last recorded pose, not from the previous step, so a slow move still
        // adds up: at 30 units a step in a straight line, the ninth step (270 units) is the first
        // past 250.
        const Vector3 d = m.position - last.position;
        const Quaternion& a = m.rotation;
        const Quaternion b(-last.rotation.x, -last.rotation.y, -last.rotation.z, last.rotation.w);
        // The turn from the last recorded rotation to this one: the angle of a times b.
        const float w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
        // The absolute value is taken because a quaternion and its negative are the same rotation.
        // The clamp keeps a value that rounding pushed just above 1 inside the range of acos,
        // which would otherwise give NaN. The angle is in radians, so the limit of 0.25 is about
        // 14 degrees.
        const float turn = 2.0f * std::acos(std::clamp(std::fabs(w), 0.0f, 1.0f));
        if (d.Length() > 250.0f || turn > 0.25f || std::fabs(m.fov - last.fov) > 0.1f) {
            samples.push_back(m);
            last = m;
        }
    }
    // The samples gathered so far are dropped, so the caller cannot mistake part of a move for the
    // whole.
    return {};
}

CameraVisibility ComputeCameraVisibility(zrCreateCamera& camera,
                                         const std::function<bool(int, int)>& progress) {
    GameMLP* game = camera.GetGame();
    // A node that belongs to no game falls back on the current one.
    if (!game) game = GameMLP::Current();
    WorldFileLoader* world = game ? game->GetWorld() : nullptr;
    auto* scene = world ? dynamic_cast<zrRacingScene*>(world->GetRacingScene()) : nullptr;
    if (!scene || !zrLightManager::Current()) return CameraVisibility::kNoScene;
    const std::vector<zrCreateCamera::Motion> samples = CameraVisibilitySamples(camera);
    // Checked before the pass begins, so this return has nothing to end.
    if (samples.empty()) return CameraVisibility::kTooLong;
    if (!scene->BeginVisOcclusionPass()) return CameraVisibility::kNoScene;
    // Filled apart from the camera's own record, which is replaced only after the last sample;
    // that is how a cancelled run leaves the old one in place.
    VisNode record;
    const int all = static_cast<int>(samples.size());
    for (int i = 0; i < all; ++i) {
        const zrCreateCamera::Motion& m = samples[static_cast<size_t>(i)];
        scene->ShowVisibleObjects(record, true, m.position, m.rotation, m.fov, 1.3333334f,
                                  scene->GetVisObjects());
        if (progress && !progress(i + 1, all)) {
            // Once BeginVisOcclusionPass has succeeded, every way out has to call
            // EndOffscreenRender, this one included.
            scene->EndOffscreenRender();
            return CameraVisibility::kCancelled;
        }
    }
    scene->EndOffscreenRender();
    camera.SetVisibility(record, scene->GetBaseId());
    return CameraVisibility::kComputed;
}

// Runs the camera's rows with the "Compute visibility" button added. The button works on the node
// as soon as it is clicked: a computed record is stored then, not when the page is closed with OK.
static bool RunCameraPage(TriggerEditorNode& box, zrCreateCamera& node, QWidget* parent,
                          std::vector<PageRow> rows) {
    PropertyPage page(u"Create Camera", parent);
    page.AddRows(std::move(rows));
    auto* compute = new QPushButton(QStringLiteral("Compute visibility"));
    compute->setObjectName(QStringLiteral("3"));
    if (auto* layout = qobject_cast<QVBoxLayout*>(page.layout())) layout->insertWidget(1, compute);
    // The lambda holds references to the page and the node. They stay valid because RunModal
    // returns before this function does, and the connection ends with the page, its context
    // object.
    QObject::connect(compute, &QPushButton::clicked, &page, [&page, &node] {
        QProgressDialog dialog(QStringLiteral("Computing visibility..."), QStringLiteral("Cancel"), 0, 100,
                               &page);
        // Blocks the page behind the dialog, so the button cannot be clicked again while a
        // computation runs.
        dialog.setWindowModality(Qt::WindowModal);
        // Shows the dialog at once; by default Qt holds it back until the work looks long enough.
        dialog.setMinimumDuration(0);
        const CameraVisibility result = ComputeCameraVisibility(node, [&dialog](int done, int all) {
            // The number of samples is known only once the move has been sampled, so the first
            // report replaces the 100 given above.
            dialog.setMaximum(all);
            dialog.setValue(done);
            // The computation runs on the interface thread; without this the click on Cancel might
            // not be seen until the work was over.
            QCoreApplication::processEvents();
            return !dialog.wasCanceled();
        });
        // Only the two failures are reported; a finished or cancelled run closes without a
        // message.
        if (result == CameraVisibility::kNoScene)
            CurrentEditorUi().Inform(&page, u"Visibility needs the running world of the mission.",
                                     u"Create Camera", EditorUi::Icon::kWarning);
        else if (result == CameraVisibility::kTooLong)
            CurrentEditorUi().Inform(&page, u"The camera's move does not end within 600 seconds.",
                                     u"Create Camera", EditorUi::Icon::kWarning);
    });
    if (!page.RunModal()) return false;
    box.UpdateDescription();
    return true;
}

bool zrEditCreateCameraTriggerTraits::Page(TriggerEditorNode& box, zrCreateCamera& node, QWidget* parent) {
    // In the blend and smoothing arrays index 0 is the position, 1 the rotation and 2 the field of
    // view. The rows have to keep to that order.
    std::vector<PageRow> rows = {
        {1101, "Mode", kInt, FieldOf(node.cameraMode)},
        {1106, "Start FOV", kFloat, FieldOf(node.startFov), Degrees()},
        {1108, "End FOV", kFloat, FieldOf(node.endFov), Degrees()},
        {1102, "Pos Blend", kFloat, FieldOf(node.blendTime[0])},
        {1107, "Rot Blend", kFloat, FieldOf(node.blendTime[1])},
        {1109, "FOV Blend", kFloat, FieldOf(node.blendTime[2])},
        {1033, "Smooth start: Pos", kCheck, FieldOf(node.smoothStart[0])},
        {1034, "Smooth start: Rot", kCheck, FieldOf(node.smoothStart[1])},
        {1035, "Smooth start: FOV", kCheck, FieldOf(node.smoothStart[2])},
        {1036, "Smooth end: Pos", kCheck, FieldOf(node.smoothEnd[0])},
        {1037, "Smooth end: Rot", kCheck, FieldOf(node.smoothEnd[1])},
        {1038, "Smooth end: FOV", kCheck, FieldOf(node.smoothEnd[2])},
    };
    // The two ends of the move: the start's place, then the end's.
    AddPositionRows(rows, kPositionControl, kStartPlace, node.startPosition);
    // The start takes controls 1301 to 1303, so the end goes on from 1304 to 1306.
    AddPositionRows(rows, kPositionControl + 3, kEndPlace, node.endPosition);
    return RunCameraPage(box, node, parent, std::move(rows));
}

void zrEditCreatePostEffectTraits::Lines(TriggerEditorNode& box, const zrCreatePostEffect& node) {
    box.Description().SetLine(FormatString("Effect: %s", WString(PostEffectKindName(node.effectKind))), 0);
}

bool zrEditCreatePostEffectTraits::Page(TriggerEditorNode& box, zrCreatePostEffect& node, QWidget* parent) {
    // The list shows the kind's name ("Bloom" for any kind but 1); the stored kind changes only when
    // another entry is chosen.
    int32_t shown = node.effectKind == 1 ? 1 : 0;
    // The entries stand in the order of the kind numbers, 0 and 1, because the chosen index is
    // stored as the kind. With a stored kind of 5 the list shows "Bloom", and 5 stays until
    // another entry is chosen. The row and its callback refer to the local variable, which is
    // sound only while the page runs inside this call.
    PageOptions kinds;
    kinds.items = {u"Bloom", u"Cartoon"};
    return RunNodePage(box, parent, u"Post effect",
                       {{1100, "Effect", PageControl::kCombo, FieldOf(shown), kinds,
                         [&node, &shown] { node.effectKind = shown; }}});
}

// A single row is enough: this kind ignores placements, so it has no place to edit.
bool zrEditBuildingTriggerTraits::Page(TriggerEditorNode& box, zrBuildingTrigger& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Building trigger", {{1097, "Name (start)", kText, FieldOf(node.name)}});
}

}  // namespace zr
