// data_files.h -- the four files the intro reads from its current directory. This is the one
// list of their names: the build, the launcher and the page take them from here
// (cmake/data_files.cmake reads this file).
#pragma once

inline constexpr const char* kFontFile = "font.tga";
inline constexpr const char* kLogoFile = "logo.tga";
inline constexpr const char* kCreditsFile = "credz.tga";
inline constexpr const char* kMusicFile = "music.xm";

inline constexpr const char* kDataFiles[] = {kFontFile, kLogoFile, kCreditsFile, kMusicFile};
constexpr int kDataFileCount = 4;
