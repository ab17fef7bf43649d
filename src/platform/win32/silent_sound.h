// silent_sound.h -- the waveOut output's silent mode, for PlatformUseSilentSound: the music
// "plays" without opening a sound device, as a screen saver that was not asked for sound must.
#pragma once

void WaveOutStaySilent();
