#pragma once

namespace nKoVyrLs_15_0 {

// Makes a Windows console show the UTF-8 that vyrls writes; nothing elsewhere.
void enableUtf8Console();

}  // namespace nKoVyrLs_15_0
