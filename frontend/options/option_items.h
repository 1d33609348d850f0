// The option items of the options pages: menu functions of the zrConfigFunc family that bind a
// list or a slider to the configuration key named by the widget's own IntName. A list selects the
// row whose IntName equals the key's value; a slider shows the key's value as a number. Choosing a
// row or moving a slider writes the key and saves "Config.cfg" at once (atomically, through
// TextNode::SaveVars). Derived items apply a choice at once: the video mode, shader detail, texture
// level, shadow technique, volumes, gamma; and the three video presets.
//
// Main thread only (inside the menu manager's steps).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base/option_table.h"
#include "core/base/strings.h"
#include "core/objects/entity.h"
#include "gui/menu/menu_messages.h"

namespace zr {

class zrEngine;

// ---- shared state ---------------------------------------------------------------------------------

struct FrontEndDisplayState {
    float brightness = 0.0f;
    float contrast = 0.0f;
    int32_t shadowQuality = 0;
    bool optionsOpen = false;
};
FrontEndDisplayState& DisplayState();
// The IntName of the last preset row chosen, or "-1" after any single quality option changed.
WString& CurrentVideoPreset();
// Counted up whenever reflection settings may have changed: the video-settings generation that the
// ocean objects watch.
std::atomic<int32_t>& ReflectionSettingsVersion();
// Resets the display state and the preset (start of a run, tests).
void ResetOptionState();

// The graphics capabilities the hardware rules read: pixel- and vertex-shader versions (x 10) from
// the video device, and whether the world lighting supports shadow maps (false until it exists and
// says otherwise).
GraphicsCaps CurrentGraphicsCaps();
void SetShadowMapSupport(std::function<bool()> query);
// Tests pin the capabilities instead of asking the device (null: ask the device).
void OverrideGraphicsCaps(const GraphicsCaps* caps);

// The last shadow technique selected (the world lighting draws by the stored "SHADOWQUALITY" with
// the same fall-backs).
const WString& SelectedShadowTechnique();
// Selects "SinglePass_Diffuse", then by the stored shadow quality (lowered by the capabilities):
// 0 "SinglePass_Diffuse", 1 "SinglePass_HQShadow", 2 "SinglePass_ShadowMap".
void ApplyShadowTechnique();

// Music nodes restart their playlists through this (set once music nodes exist).
void SetMusicRestarter(std::function<void()> restart);

// The engine the option items reset the video device of (null: video changes are stored only).
void SetOptionsEngine(zrEngine* engine);
zrEngine* OptionsEngine();

// ---- the items ----------------------------------------------------------------------------------

// Makes and registers the menu function of every row of the option table, in its order: the
// row's own class when one below has the row's function name, else a plain quality list (store,
// and the row's hardware rule). Each function knows its row.
void RegisterOptionFunctions();
// Where the option table and the classes below disagree, one line each: a class no row names.
std::vector<std::string> OptionClassFaults();

class zrConfigFunc : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrConfigFunc)
public:
    zrConfigFunc();
    virtual void InitSelection(void* payload, int32_t size);
    virtual void SelectionChanged(void* payload, int32_t size);
    virtual void Value(void* payload, int32_t size);
    virtual void ValueChanged(void* payload, int32_t size);
    virtual void Color(void* payload, int32_t size);

    // The option table's row the function was made for (null for one made outside the table).
    const OptionRow* Row() const { return row_; }
    void SetRow(const OptionRow* row) { row_ = row; }

protected:
    // The base store of a list choice: true when a row was selected (and stored).
    bool StoreSelection(void* payload, int32_t size);
    bool StoreValue(void* payload, int32_t size, float* value);

private:
    const OptionRow* row_ = nullptr;
};

class zrVideoDevice : public zrConfigFunc {
    ZR_ENTITY_CLASS(zrVideoDevice, zrConfigFunc)
public:
    zrVideoDevice();
    void SelectionChanged(void*, int32_t) override {}
    void Enabled(void* payload, int32_t size);
    void UpdateItems(void*, int32_t) {}
};

class zrVideoPreset : public zrConfigFunc {
    ZR_ENTITY_CLASS(zrVideoPreset, zrConfigFunc)
public:
    zrVideoPreset();
    void InitSelection(void* payload, int32_t size) override;
    void SelectionChanged(void* payload, int32_t size) override;
    void Enabled(void*, int32_t) {}
};

class zrVideoMode : public zrConfigFunc {
    ZR_ENTITY_CLASS(zrVideoMode, zrConfigFunc)
public:
    zrVideoMode();
    void InitSelection(void* payload, int32_t size) override;
    void SelectionChanged(void* payload, int32_t size) override;
    void Color(void* payload, int32_t size) override;
    void UpdateItems(void* payload, int32_t size);
    // Resets the video device to "VideoMode" (default "800x600@32"); a mode without a positive
    // size is refused with a log line.
    static void ApplyVideoModeFromConfig();
};

// A quality list whose rows its option row's hardware rule enables and whose stored value that
// rule corrects.
class zrQualityFunc : public zrConfigFunc {
    ZR_ENTITY_CLASS(zrQualityFunc, zrConfigFunc)
public:
    zrQualityFunc();
    void InitSelection(void* payload, int32_t size) override;
    void Enabled(void* payload, int32_t size);
    // The hardware rule of a row; every row is enabled without a rule.
    bool RowEnabled(WStringView row, const GraphicsCaps& caps) const;
    // The stored value after the corrections.
    WString Correct(WStringView value, const GraphicsCaps& caps) const;
};

class zrShaderQuality : public zrQualityFunc {
    ZR_ENTITY_CLASS(zrShaderQuality, zrQualityFunc)
public:
    zrShaderQuality() = default;
    void SelectionChanged(void* payload, int32_t size) override;
};

class zrTextureQuality : public zrQualityFunc {
    ZR_ENTITY_CLASS(zrTextureQuality, zrQualityFunc)
public:
    zrTextureQuality() = default;
    void SelectionChanged(void* payload, int32_t size) override;
};

class zrShadowQuality : public zrQualityFunc {
    ZR_ENTITY_CLASS(zrShadowQuality, zrQualityFunc)
public:
    zrShadowQuality() = default;
    void InitSelection(void* payload, int32_t size) override;
    void SelectionChanged(void* payload, int32_t size) override;
};

class zrReflectionQuality : public zrQualityFunc {
    ZR_ENTITY_CLASS(zrReflectionQuality, zrQualityFunc)
public:
    zrReflectionQuality() = default;
    void SelectionChanged(void* payload, int32_t size) override;
};

class zrMotionBlur : public zrQualityFunc {
    ZR_ENTITY_CLASS(zrMotionBlur, zrQualityFunc)
public:
    zrMotionBlur() = default;
    void SelectionChanged(void* payload, int32_t size) override;
};

class zrLightingQuality : public zrQualityFunc {
    ZR_ENTITY_CLASS(zrLightingQuality, zrQualityFunc)
public:
    zrLightingQuality() = default;
    void SelectionChanged(void* payload, int32_t size) override;
};

class zrCarLighting : public zrConfigFunc {
    ZR_ENTITY_CLASS(zrCarLighting, zrConfigFunc)
public:
    zrCarLighting();
    void SelectionChanged(void* payload, int32_t size) override;
};

class zrPostFX : public zrConfigFunc {
    ZR_ENTITY_CLASS(zrPostFX, zrConfigFunc)
public:
    zrPostFX();
    void SelectionChanged(void* payload, int32_t size) override { StoreSelection(payload, size); }
};

class zrFXVolume : public zrConfigFunc {
    ZR_ENTITY_CLASS(zrFXVolume, zrConfigFunc)
public:
    zrFXVolume();
    void Value(void* payload, int32_t size) override;
    void ValueChanged(void* payload, int32_t size) override;
};

class zrMusicVolume : public zrConfigFunc {
    ZR_ENTITY_CLASS(zrMusicVolume, zrConfigFunc)
public:
    zrMusicVolume();
    void Value(void* payload, int32_t size) override;
    void ValueChanged(void* payload, int32_t size) override;
};

class zrMusicPreference : public zrConfigFunc {
    ZR_ENTITY_CLASS(zrMusicPreference, zrConfigFunc)
public:
    zrMusicPreference();
    void SelectionChanged(void* payload, int32_t size) override;
};

class zrBrightness : public zrConfigFunc {
    ZR_ENTITY_CLASS(zrBrightness, zrConfigFunc)
public:
    zrBrightness();
    void ValueChanged(void* payload, int32_t size) override;
};

class zrContrast : public zrConfigFunc {
    ZR_ENTITY_CLASS(zrContrast, zrConfigFunc)
public:
    zrContrast();
    void ValueChanged(void* payload, int32_t size) override;
};

// The half-brightness colour of a row its function disables (the base Color).
void DimIfDisabled(Entity* function, MenuColorPayload& colour);

}  // namespace zr
