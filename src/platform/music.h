// music.h -- plays one tracker module on the sound device, repeating it for as long as it runs.
// libopenmpt decodes (music_openmpt.cpp); the sound output is one file per port:
// sdl/music_output_sdl.cpp (an SDL audio device), win32/music_output_waveout.cpp (Windows
// waveOut), web/music_output_web.cpp (an AudioWorklet fed from the page's thread). On the desktop
// a device lost while the music plays (its sound server restarted) is opened again by the output,
// off the caller's thread, and the music goes on from where the sound stopped; in the browser,
// whose sound context is suspended rather than lost, the worklet plays again what the context
// dropped when it resumes.
#pragma once

struct MusicSong;  // a loaded module

// The rate the intro asks the sound device for, which offline renders use too, so that they
// hold the very samples the device gets.
constexpr int kMusicMixRate = 44100;

// Starts the sound system. mixRate is the output rate; channels and flags are accepted for the
// caller's sake and not needed by the decoder. True on success.
bool MusicOpen(int mixRate, int channels, unsigned flags);

// Loads a module file; null when it is missing, unreadable or not a module, after a line on
// standard error that names the file and the reason (libopenmpt's own message for a module
// it refuses).
MusicSong* MusicLoad(const char* path);

// Starts the song from its beginning. True on success.
bool MusicPlay(MusicSong* song);

// Stops the song if it plays and releases it.
void MusicFree(MusicSong* song);

// Shuts the sound system down; harmless when it never started. Afterwards nothing plays.
void MusicClose();
