// resource_ids.h -- the numbers of the Windows program's resources, shared by the resource
// script and the code that loads them. Plain defines: the resource compiler reads this too.
#pragma once

#define KELDROVAN_ICON_ID 1
// The screen saver's settings box and its one control.
#define KELDROVAN_SETTINGS_ID 100
#define KELDROVAN_SOUND_ID 101
