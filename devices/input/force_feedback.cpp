/*
 * Turns effect text into EffectParams and plays them on a joystick's motors. ReadEffectFile loads
 * a file and passes it to ParseEffectText, which reads each effect through an EffectReader that
 * prefers numbered keys to plain ones. HapticEffect uploads the results and keeps the unscaled
 * parameters beside each handle, so magnitude and gain can be replaced at any time and scaled
 * afresh. It holds the device weakly and locks it for the length of a call; once the device is
 * gone, calls send nothing.
 */
#include "devices/input/force_feedback.h"

#include <algorithm>
#include <cmath>

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/stream.h"
#include "core/base/text_tree.h"

namespace zr {

namespace {

// Bigger files are not effect files.
constexpr int32_t kMaxEffectFileSize = 64 * 1024;

struct NamedValue {
    const char16_t* name;
    int32_t value;
};

// Names are compared without regard to case; the values are cast back to EffectKind by
// ParseEffectText.
constexpr NamedValue kKinds[] = {
    {u"Constant", static_cast<int32_t>(EffectKind::kConstant)},
    {u"Periodic", static_cast<int32_t>(EffectKind::kPeriodic)},
    {u"Ramp", static_cast<int32_t>(EffectKind::kRamp)},
    {u"Spring", static_cast<int32_t>(EffectKind::kSpring)},
    {u"Damper", static_cast<int32_t>(EffectKind::kDamper)},
    {u"Inertia", static_cast<int32_t>(EffectKind::kInertia)},
    {u"Friction", static_cast<int32_t>(EffectKind::kFriction)},
};

constexpr NamedValue kWaveforms[] = {
    {u"Sine", static_cast<int32_t>(EffectWaveform::kSine)},
    {u"Triangle", static_cast<int32_t>(EffectWaveform::kTriangle)},
    {u"SawtoothUp", static_cast<int32_t>(EffectWaveform::kSawtoothUp)},
    {u"SawtoothDown", static_cast<int32_t>(EffectWaveform::kSawtoothDown)},
};

// Whether a number starts the text (after blanks and a sign), as the text tree's reads take it.
bool StartsWithNumber(WStringView text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) ++i;
    if (i < text.size() && text[i] == u'.') ++i;
    return i < text.size() && text[i] >= u'0' && text[i] <= u'9';
}

WString Trimmed(WStringView text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == u' ' || text[b] == u'\t'))
        ++b;
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t'))
        --e;
    return WString(text.substr(b, e - b));
}

// Reads the keys of effect n (from 1) of a parsed file.
class EffectReader {
public:
    // Keeps a reference to the node, which must outlive the reader. Number 2 gives the prefix
    // "2.", so Find looks for "2.Kind" before "Kind".
    EffectReader(const TextNode& node, WStringView source, int32_t number)
        : node_(node), source_(source), prefix_(FormatString("%d.", number)) {}

    // The value of the effect's own key, else the plain key; null when neither is there.
    const TextValue* Find(const char16_t* key, WString* usedKey) const {
        WString own = prefix_ + key;
        if (const TextValue* v = node_.FindValue(own)) {
            *usedKey = own;
            return v;
        }
        *usedKey = key;
        return node_.FindValue(key);
    }

    // On entry out holds the default. It stays untouched when the key is absent or its text is no
    // number.
    void Number(const char16_t* key, float low, float high, float* out) const {
        WString used;
        const TextValue* v = Find(key, &used);
        if (!v) return;
        if (!StartsWithNumber(v->GetText())) {
            LogMessage("Force feedback: %s: %s \"%s\" is not a number; %s stays %s", source_, used,
                       v->GetText(), used, FormatString("%g", *out));
            return;
        }
        float f = TextValue::ToFloat(v->GetText());
        // The negated test also catches NaN, which then keeps the default; other values go to the
        // nearer limit, so 1.5 for a limit of 1 becomes 1.
        if (!(f >= low && f <= high)) {
            float clamped = std::isnan(f) ? *out : std::clamp(f, low, high);
            LogMessage("Force feedback: %s: %s %s lies outside %s .. %s; %s is used", source_, used,
                       FormatString("%g", f), FormatString("%g", low), FormatString("%g", high),
                       FormatString("%g", clamped));
            f = clamped;
        }
        *out = f;
    }

    // Reads through a float and drops the fraction after clamping: 2.7 becomes 2, and 0.5 with a
    // lower limit of 1 becomes 1.
    void Integer(const char16_t* key, int32_t low, int32_t high, int32_t* out) const {
        float f = static_cast<float>(*out);
        Number(key, static_cast<float>(low), static_cast<float>(high), &f);
        *out = static_cast<int32_t>(f);
    }

    // A name from the list; false (logged) when the key is there with a name not in it.
    template <size_t N>
    bool Name(const char16_t* key, const NamedValue (&names)[N], int32_t* out, bool required) const {
        WString used;
        const TextValue* v = Find(key, &used);
        if (!v) {
            if (required) LogMessage("Force feedback: %s: %s is missing", source_, used);
            // An absent optional key counts as success and leaves out as the caller set it.
            return !required;
        }
        WString text = Trimmed(v->GetText());
        for (const NamedValue& n : names)
            if (WideEqualsNoCase(text, n.name)) {
                *out = n.value;
                return true;
            }
        LogMessage("Force feedback: %s: %s \"%s\" is not known", source_, used, text);
        return false;
    }

private:
    const TextNode& node_;
    WStringView source_;
    WString prefix_;
};

}  // namespace

std::vector<EffectParams> ParseEffectText(WStringView text, WStringView source) {
    TextNode node;
    node.Parse(text, WStringView(), source);
    int32_t count = 1;
    // Effects are numbered from 1, so reader 0 finds the plain "Effects" key without meeting any
    // effect's own keys.
    EffectReader(node, source, 0).Integer(u"Effects", 1, kMaxEffectsPerFile, &count);
    std::vector<EffectParams> effects;
    for (int32_t n = 1; n <= count; ++n) {
        EffectReader r(node, source, n);
        EffectParams p;
        // Zero is kSine, the default waveform. It must stay so, because Name returns true for an
        // absent Waveform and this value is then stored.
        int32_t kind = 0, waveform = 0;
        // Without a known kind nothing can be played, so the effect is dropped; the result may
        // hold fewer than count. An unknown waveform merely keeps the default.
        if (!r.Name(u"Kind", kKinds, &kind, true)) {
            LogMessage("Force feedback: %s: effect %d left out", source, n);
            continue;
        }
        p.kind = static_cast<EffectKind>(kind);
        if (r.Name(u"Waveform", kWaveforms, &waveform, false))
            p.waveform = static_cast<EffectWaveform>(waveform);
        r.Number(u"Magnitude", -1.0f, 1.0f, &p.magnitude);
        r.Number(u"Offset", -1.0f, 1.0f, &p.offset);
        // The lower limit keeps the period above zero.
        r.Number(u"Period", 0.001f, 60.0f, &p.period);
        r.Number(u"Phase", 0.0f, 360.0f, &p.phase);
        r.Number(u"Start", -1.0f, 1.0f, &p.rampStart);
        r.Number(u"End", -1.0f, 1.0f, &p.rampEnd);
        r.Number(u"Center", -1.0f, 1.0f, &p.center);
        r.Number(u"DeadBand", 0.0f, 1.0f, &p.deadBand);
        r.Number(u"Saturation", 0.0f, 1.0f, &p.saturation);
        r.Number(u"Direction", 0.0f, 360.0f, &p.direction);
        // Any duration of 0 or less plays until stopped, so clamping -5 to -1 changes nothing.
        r.Number(u"Duration", -1.0f, 3600.0f, &p.duration);
        r.Number(u"Delay", 0.0f, 60.0f, &p.delay);
        r.Integer(u"Repeat", 1, 1000, &p.repeat);
        r.Number(u"Gain", 0.0f, 1.0f, &p.gain);
        r.Number(u"AttackTime", 0.0f, 60.0f, &p.attackTime);
        r.Number(u"AttackLevel", 0.0f, 1.0f, &p.attackLevel);
        r.Number(u"FadeTime", 0.0f, 60.0f, &p.fadeTime);
        r.Number(u"FadeLevel", 0.0f, 1.0f, &p.fadeLevel);
        effects.push_back(p);
    }
    return effects;
}

std::vector<EffectParams> ReadEffectFile(WStringView file) {
    std::unique_ptr<Stream> stream = Files().OpenUnique(file);
    if (!stream->IsOpen()) {
        LogMessage("Force feedback: effect file ^1%s^7 not found", file);
        return {};
    }
    const int32_t size = stream->GetSize();
    // A file of exactly 65536 bytes still passes.
    if (size > kMaxEffectFileSize) {
        LogMessage("Force feedback: ^1%s^7 is %d bytes long, too long for an effect file", file, size);
        return {};
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    // An empty file skips the read and goes on as empty text: its single default effect lacks a
    // Kind, so the result is empty and logged below.
    if (size > 0 && !stream->ReadExact(bytes.data(), size)) {
        LogMessage("Force feedback: ^1%s^7 could not be read", file);
        return {};
    }
    // 8-bit text: each byte is one character.
    WString text;
    text.reserve(bytes.size());
    // The step through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not
    // 0xFFE9.
    for (char c : bytes)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    std::vector<EffectParams> effects = ParseEffectText(text, file);
    if (effects.empty()) LogMessage("Force feedback: ^1%s^7 holds no effect", file);
    return effects;
}

// ---- HapticEffect ------------------------------------------------------------------------------

HapticEffect::HapticEffect(std::weak_ptr<HapticDevice> device, std::vector<EffectParams> effects)
    : device_(std::move(device)) {
    // With no device nothing is uploaded, and the other methods then have no handles to act on.
    std::shared_ptr<HapticDevice> d = device_.lock();
    if (!d) return;
    for (size_t i = 0; i < effects.size(); ++i) {
        int32_t handle = d->Upload(Scaled(effects[i]));
        if (handle < 0) {
            LogDetail("Force feedback: the joystick cannot play effect %d", static_cast<int32_t>(i + 1));
            continue;
        }
        // Stores the parameters as given, not the scaled copy, so that a later gain does not
        // multiply an earlier one.
        uploaded_.push_back(Uploaded{effects[i], handle});
    }
}

HapticEffect::~HapticEffect() {
    std::shared_ptr<HapticDevice> d = device_.lock();
    if (!d) return;
    for (const Uploaded& u : uploaded_)
        d->Release(u.handle);
}

// Magnitude 0.6 with gain 0.5 gives 0.3. Ramp levels are left alone because they are multiplied by
// the magnitude, which is already scaled.
EffectParams HapticEffect::Scaled(const EffectParams& params) {
    EffectParams p = params;
    p.magnitude *= params.gain;
    p.offset *= params.gain;
    p.attackLevel *= params.gain;
    p.fadeLevel *= params.gain;
    // Condition kinds have their force limit scaled as well.
    if (p.IsCondition()) p.saturation *= params.gain;
    // The gain is now inside the levels; setting it to 1 means that applying it again changes
    // nothing.
    p.gain = 1.0f;
    return p;
}

void HapticEffect::Apply(HapticDevice& device) {
    for (const Uploaded& u : uploaded_)
        device.Modify(u.handle, Scaled(u.params));
    dirty_ = false;
}

void HapticEffect::Start() {
    std::shared_ptr<HapticDevice> d = device_.lock();
    if (!d || uploaded_.empty()) return;
    // Changes made without apply are sent before the effects run, so they start with the new
    // values.
    if (dirty_) Apply(*d);
    for (const Uploaded& u : uploaded_)
        d->Run(u.handle, u.params.repeat);
    // Stays true until Stop, even if a timed effect has run out by itself.
    playing_ = true;
}

void HapticEffect::Stop() {
    std::shared_ptr<HapticDevice> d = device_.lock();
    // Cleared before the device test, so a vanished joystick does not leave the effect marked as
    // playing.
    playing_ = false;
    if (!d) return;
    for (const Uploaded& u : uploaded_)
        d->Stop(u.handle);
}

// Gives all effects the same magnitude: a spring at 0.6 and a rumble at 0.2 both go to 0.5. The
// gain still scales it on the way to the motors.
void HapticEffect::SetMagnitude(float value, bool apply) {
    // std::clamp would pass NaN through to the motors.
    if (std::isnan(value)) return;
    value = std::clamp(value, -1.0f, 1.0f);
    for (Uploaded& u : uploaded_)
        u.params.magnitude = value;
    // Stays set until Apply has run, so a change that is not applied now waits for the next Start.
    dirty_ = !uploaded_.empty();
    std::shared_ptr<HapticDevice> d = device_.lock();
    if (apply && d && dirty_) Apply(*d);
}

// Replaces the gain rather than multiplying it: 0 followed by 1 brings back the full force.
void HapticEffect::SetGain(float value, bool apply) {
    if (std::isnan(value)) return;
    value = std::clamp(value, 0.0f, 1.0f);
    for (Uploaded& u : uploaded_)
        u.params.gain = value;
    dirty_ = !uploaded_.empty();
    std::shared_ptr<HapticDevice> d = device_.lock();
    if (apply && d && dirty_) Apply(*d);
}

}  // namespace zr
