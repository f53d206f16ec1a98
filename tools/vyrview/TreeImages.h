#pragma once
// The tree's small pictures, one per VYRVIEW_IMAGE_*: a device, a port, and the marks of a
// refresh (added, moved, renamed, a device removed below), drawn at the window's size.

#include <windows.h>
#include <commctrl.h>

namespace nKoVyrView_15_0 {

// Null when the list cannot be made; the tree then shows no pictures.
HIMAGELIST makeTreeImages(int size);

}  // namespace nKoVyrView_15_0
