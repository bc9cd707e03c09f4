#pragma once

#include "Redraw.h"
#include "SettingsRecord.h"

// The settings a picture was drawn with, as the controls would hold them: X值 = a,
// Y值 = b × 100, 视距 = c × 10 in single precision, the grid and the colours as drawn. These are
// the sliders' values unless the first picture's tick reset a, b and c under them.
TSettings PictureSettings(const TPicture &Picture);

// The picture the controls draw for the settings, as their handlers compute it: a = X值,
// b = Y值 / 100, c = 视距 / 10 (in double, from the single-precision values).
TPicture SettingsPicture(const TSettings &Settings);
