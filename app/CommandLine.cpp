// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "CommandLine.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>

#include "DrivePath.h"
#include "KeyTable.h"
#include "PictureTable.h"
#include "Report.h"

namespace mc {
namespace fs = std::filesystem;

namespace {

// What the command of a control's mouse action does, as the help says it.
std::string commandOf(std::string_view control) {
  if (control == "File1") return "plays the selected clip";
  if (control == "Image1") return "plays the farewell clip and quits (the stop sign)";
  if (control == "Image2") return "opens the help video (the question mark)";
  if (control == "Image3") return "starts autoplay (the smiling face)";
  if (control == "Image4") return "starts slow autoplay (the face with a nose)";
  if (control == "Image5") return "stops autoplay (the frowning face)";
  // Any control not named above gets the generic wording, e.g. "runs the command of Image6".
  return "runs the command of " + std::string(control);
}

std::string keyMeaning(const KeyBinding& key) {
  switch (key.place) {
    case KeyPlace::List:
      return "on the clip list: " + commandOf("File1");
    case KeyPlace::FocusedButton:
      return "on a picture button: runs its command";
    case KeyPlace::Window:
      break;
  }
  // A window-wide key is matched to the first picture whose shortcut has the same key code; that
  // picture's command is its meaning.
  for (const PictureRow& row : kPictures)
    if (row.shortcut != nullptr && row.shortcut->key == key.key) return commandOf(row.name);
  // A window-wide key that no picture claims is taken to be a focus key.
  return "moves the focus through the list and the picture buttons";
}

std::string clipFolder() {
  const std::string root = driveRoot();
  // At the root, "/mumblecrates" rather than "//mumblecrates".
  return root == "/" ? "/mumblecrates" : root + "/mumblecrates";
}

void printHelp() {
  std::printf(
      "Usage: %s [--music | FOLDER]\n"
      "       %s --help | --version\n"
      "Plays the .wav clips of a folder: the folder it is started in, FOLDER, or\n"
      "with --music the music folder (XDG_MUSIC_DIR of user-dirs.dirs, or the home\n"
      "folder when there is none).\n"
      "\n"
      "  --music       list the clips of the music folder\n"
      "  -h, --help    print this help and exit\n"
      "  --version     print the version and exit\n"
      "\n"
      "Keys:\n",
      kProgramName, kProgramName);
  // The table's keys, those of one place and command on one line.
  std::vector<std::pair<std::string, std::string>> rows;
  const KeyBinding* previous = nullptr;
  for (const KeyBinding& key : kKeyTable) {
    // Only neighbouring table entries merge: two adjacent keys of one place and meaning print as
    // "A, B", while the same meaning further on starts a line of its own.
    if (previous != nullptr && previous->place == key.place &&
        keyMeaning(*previous) == keyMeaning(key))
      rows.back().first += std::string(", ") + key.written;
    else
      rows.emplace_back(key.written, keyMeaning(key));
    previous = &key;
  }
  std::size_t width = 0;
  // The widest key column sets the padding, so every meaning starts in the same column.
  for (const auto& row : rows) width = std::max(width, row.first.size());
  for (const auto& [keys, meaning] : rows)
    std::printf("  %-*s  %s\n", static_cast<int>(width), keys.c_str(), meaning.c_str());
  std::printf(
      "\n"
      "Clip folder (the opening clip zorp.WAV, the farewell clip b.wav, the help\n"
      "video help.avi):\n"
      "  %s\n"
      "%s=DIR takes them from DIR/mumblecrates instead.\n",
      clipFolder().c_str(), kDriveRootVariable);
}

// The value of a user-dirs.dirs line `XDG_MUSIC_DIR="$HOME/Music"`, quotes
// and backslash escapes removed.
std::string unquote(std::string_view value) {
  // Unquoted, the value ends at the first space: `$HOME/Music x` gives `$HOME/Music`.
  if (value.empty() || value.front() != '"') return std::string(value.substr(0, value.find(' ')));
  std::string out;
  for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
    // A backslash takes the next character as it is, so `"a\"b"` gives `a"b`; with no closing
    // quote the value runs to the line's end.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

fs::path homeFolder() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset; with no passwd entry either, the path is empty and the caller
  // refuses --music.
  if (home != nullptr && *home != '\0') return home;
  const passwd* user = ::getpwuid(::getuid());
  return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// Enters the folder to list, with PWD to match, as a shell would have.
bool enter(const fs::path& folder) {
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (status.type() == fs::file_type::not_found) {
    report("no such folder: %s", folder.c_str());
    return false;
  }
  // When the status could not be read, the type is not trusted; chdir below then reports the real
  // reason.
  if (!error && status.type() != fs::file_type::directory) {
    report("not a folder: %s", folder.c_str());
    return false;
  }
  if (::chdir(folder.c_str()) != 0) {
    report("cannot enter the folder %s: %s", folder.c_str(), std::strerror(errno));
    return false;
  }
  const fs::path absolute = fs::current_path(error);
  // PWD is set only when the absolute path could be had; otherwise it is left as it was.
  if (!error) ::setenv("PWD", absolute.c_str(), 1);
  return true;
}

}  // namespace

Arguments parseArguments(const std::vector<std::string>& args) {
  Arguments line;
  bool options = true;
  for (const std::string& arg : args) {
    // After "--" every argument is a folder, even one starting with '-'.
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      line.request = Arguments::Request::Help;
      return line;
    } else if (options && arg == "--version") {
      line.request = Arguments::Request::Version;
      return line;
    } else if (options && arg == "--music") {
      line.music = true;
    } else if (options && arg.size() > 1 && arg.front() == '-') {
      line.error = "unknown option " + arg + " (see --help)";
      return line;
    } else if (!line.folder.empty()) {
      line.error = "one folder at most, not both " + line.folder + " and " + arg;
      return line;
    } else if (arg.empty()) {
      line.error = "the folder to list is an empty name";
      return line;
    } else {
      line.folder = arg;
    }
  }
  // Checked after the loop, so "--music DIR" and "DIR --music" are both refused.
  if (line.music && !line.folder.empty())
    line.error = "either --music or a folder, not both: " + line.folder;
  return line;
}

fs::path musicFolder(const fs::path& home, const fs::path& configHome) {
  // A missing file reads no lines, leaving the value empty, so the home folder is used.
  std::ifstream dirs(configHome / "user-dirs.dirs");
  constexpr std::string_view kKey = "XDG_MUSIC_DIR=";
  std::string value;
  for (std::string line; std::getline(dirs, line);) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start != std::string::npos && line.compare(start, kKey.size(), kKey) == 0)
      value = unquote(std::string_view(line).substr(start + kKey.size()));  // the last one counts
  }
  fs::path named;
  if (value == "$HOME" || value.starts_with("$HOME/")) {
    // "$HOME" is 5 characters and "$HOME/" is 6: "$HOME/Music" leaves "Music", giving home/Music,
    // and "$HOME/" leaves nothing, giving home.
    const std::string rest = value.size() > 6 ? value.substr(6) : "";
    named = rest.empty() ? home : home / rest;
  } else if (value.starts_with('/')) {
    named = value;
  }
  std::error_code error;
  if (named.empty() || named == home) return home;
  // A failed check counts as not a folder, so home is listed after a report.
  if (!fs::is_directory(named, error)) {
    report("the music folder %s is not there; listing the home folder", named.c_str());
    return home;
  }
  return named;
}

std::optional<int> handleCommandLine(int argc, char** argv) {
  const Arguments line = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!line.error.empty()) {
    report("%s", line.error.c_str());
    return 2;
  }
  switch (line.request) {
    case Arguments::Request::Help:
      printHelp();
      return 0;
    case Arguments::Request::Version:
      std::printf("%s\n", MUMBLECRATES_VERSION);
      return 0;
    case Arguments::Request::Run:
      break;
  }
  fs::path folder = line.folder;
  if (line.music) {
    const fs::path home = homeFolder();
    if (home.empty()) {
      report("no home folder to look for the music folder in (HOME is not set)");
      return 2;
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only when absolute; a relative value such as "cfg" is ignored.
    const fs::path configHome =
        config != nullptr && *config == '/' ? fs::path(config) : home / ".config";
    folder = musicFolder(home, configHome);
  }
  // An empty folder means staying where the program was started; returning nothing lets the window
  // open there.
  if (!folder.empty() && !enter(folder)) return 2;
  return std::nullopt;
}

}  // namespace mc
