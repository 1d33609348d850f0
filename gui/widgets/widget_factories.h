// The widget classes that page elements name.
#pragma once

namespace zr {

// Registers the makers of zrPanel, zrTextButton, zrImageButton, zrDialog, zrListBox, zrSlider,
// zrMultiList, zrScrollBar and zrOffset, in that order (once; later calls change nothing).
void InitWidgetFactories();

}  // namespace zr
