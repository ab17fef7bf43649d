// data_search.h -- the intro reads its four files from its current directory; the programs
// beside it (the capture, the screensaver) look for a folder that holds them: the one the user
// stands in, the installed default data relative to the program's own folder, a build tree's.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "scene/data_files.h"

// How many of the four files the folder holds ("" or "." is the current folder).
int CountDataFiles(const std::filesystem::path& folder);

// The names of the four that the current folder lacks, each after a space.
std::string MissingDataFiles();

// A path relative to the folder the running program lives in (/proc/self/exe), made canonical
// where it exists; empty when the program's own path cannot be told.
std::filesystem::path BesideThisProgram(const std::string& relative);

// The folder to play from, as the launcher chooses it: empty when the current folder holds all
// four files (an intro of one's own, played where it is); else the first of the folders, each
// relative to the program's own, that holds all four; empty when none does, so that the intro
// names what is missing where the user stands.
std::filesystem::path FolderToPlay(std::initializer_list<const char*> besideThisProgram);
