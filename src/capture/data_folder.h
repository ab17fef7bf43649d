// data_folder.h -- where keldrovan-capture reads the intro's four files from, and keeping the
// output where the user stood when that is another folder.
#pragma once

#include <string>

#include "capture/capture_options.h"

// The folder to read from: options.data when given; else the current folder when it holds
// font.tga, logo.tga, credz.tga and music.xm; else the installed default data (share/keldrovan
// beside the program's bin folder) when that holds them; else the current folder, whose missing
// files the intro's start-up then refuses. Empty means the current folder. *note gets a line for
// the user when a folder with only some of the files is passed over.
std::string ChooseDataFolder(const CaptureOptions& options, std::string* note);

// Chooses the data folder, makes the output name absolute against the current folder so that it
// keeps its meaning, and enters the data folder. False with a one-line reason when the folder
// cannot be entered.
bool EnterDataFolder(CaptureOptions* options, std::string* error);

// Looks at the four files in the current folder as the intro's start-up reads them: each must
// open and be a regular file, the module no larger than the music layer reads, and then the
// pictures must decode and the module load. False with "FILE: reason" for the first that does
// not, so that the capture names it once (the renderers' start-up would name it in each); for a
// module refused for what it holds, the music layer has named it and the reason is empty.
bool CheckDataFiles(std::string* error);
