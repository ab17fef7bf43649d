// keeper_words.h -- what the intro and keldrovan-keeper say to each other over their socket, a
// line a word, and where the socket is in the keeper: read by both sides.
#pragma once

// The socket's descriptor in the keeper.
constexpr int kKeeperFd = 3;
// The keeper has read the desktop's configuration.
constexpr const char* kKeeperReady = "ready";
// The intro's mode is on the screen.
constexpr const char* kKeeperChanged = "changed";
// The intro has put the desktop's mode back itself.
constexpr const char* kKeeperRestored = "restored";
