// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The decoder's confinement: once it holds its descriptors, it asks for no
// new privileges and loads a seccomp filter that allows what decoding a clip
// needs and refuses the rest with EPERM:
//   allowed   opening files read-only, reading, seeking, stat, closing;
//             memory (never executable), futex, poll, its socket's messages
//             and its eventfds' writes, the clock, signals to itself, exit
//   refused   exec, new processes and threads, sockets and connections,
//             opening for writing or creating, ptrace, signals to others,
//             and every other call
// Its own threads cannot start once it is confined, so it starts none.

#include <string>

namespace mc::decoder {

// Confines the calling process for good. False, with why, if the filter
// could not be loaded (the process is then not confined).
bool confineDecoder(std::string& why);

}  // namespace mc::decoder
