// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The real player as a screen reader sees it: Qt's AT-SPI bridge on a
// private accessibility bus, read and worked through libatspi, the library
// that screen readers use, while the sound goes to the test's null sink.

#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AccessibilityBus.h"
#include "PlayerProcess.h"
#include "SignalAnalysis.h"
#include "SinkRecorder.h"
#include "Sox.h"
#include "TempDir.h"
#include "TestServices.h"

namespace mc::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// --- A thin C++ skin over libatspi -------------------------------------------

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Node = std::unique_ptr<AtspiAccessible, Unref>;

// Throws with what failed if a libatspi call reported an error.
void check(GError* error, const std::string& what) {
  if (error == nullptr) return;
  const std::string message = what + ": " + error->message;
  g_error_free(error);
  throw std::runtime_error(message);
}

std::string takeString(gchar* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

std::string nameOf(AtspiAccessible* node) {
  GError* error = nullptr;
  std::string name = takeString(atspi_accessible_get_name(node, &error));
  check(error, "the name of an accessible");
  return name;
}

AtspiRole roleOf(AtspiAccessible* node) {
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(node, &error);
  check(error, "the role of " + nameOf(node));
  return role;
}

std::string roleName(AtspiRole role) { return takeString(atspi_role_get_name(role)); }

std::vector<Node> childrenOf(AtspiAccessible* node) {
  GError* error = nullptr;
  const int count = atspi_accessible_get_child_count(node, &error);
  check(error, "the children of " + nameOf(node));
  std::vector<Node> out;
  for (int i = 0; i < count; ++i) {
    out.emplace_back(atspi_accessible_get_child_at_index(node, i, &error));
    check(error, "child " + std::to_string(i) + " of " + nameOf(node));
  }
  return out;
}

bool hasState(AtspiAccessible* node, AtspiStateType state) {
  std::unique_ptr<AtspiStateSet, Unref> states(atspi_accessible_get_state_set(node));
  return atspi_state_set_contains(states.get(), state) != 0;
}

// The names of a node's actions, in order.
std::vector<std::string> actionsOf(AtspiAccessible* node) {
  std::vector<std::string> names;
  std::unique_ptr<AtspiAction, Unref> action(atspi_accessible_get_action_iface(node));
  if (!action) return names;
  GError* error = nullptr;
  const int count = atspi_action_get_n_actions(action.get(), &error);
  check(error, "the actions of " + nameOf(node));
  for (int i = 0; i < count; ++i) {
    names.push_back(takeString(atspi_action_get_action_name(action.get(), i, &error)));
    check(error, "action " + std::to_string(i) + " of " + nameOf(node));
  }
  return names;
}

// The key binding of a node's first action, its default one.
std::string firstKeyBinding(AtspiAccessible* node) {
  std::unique_ptr<AtspiAction, Unref> action(atspi_accessible_get_action_iface(node));
  if (!action) return "";
  GError* error = nullptr;
  std::string keys = takeString(atspi_action_get_key_binding(action.get(), 0, &error));
  check(error, "the key binding of " + nameOf(node));
  return keys;
}

// Runs the named action, as a screen reader's user does.
void doAction(AtspiAccessible* node, const std::string& name) {
  const std::vector<std::string> names = actionsOf(node);
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] != name) continue;
    std::unique_ptr<AtspiAction, Unref> action(atspi_accessible_get_action_iface(node));
    GError* error = nullptr;
    atspi_action_do_action(action.get(), static_cast<int>(i), &error);
    check(error, name + " on " + nameOf(node));
    return;
  }
  throw std::runtime_error(nameOf(node) + " has no action " + name);
}

// libatspi for one test: set up against the accessibility bus, torn down
// before the bus goes.
class AtspiClient {
 public:
  AtspiClient() {
    if (atspi_init() > 1) throw std::runtime_error("atspi_init could not reach the bus");
    // Calls answer within 5 s, or fail: a hung player fails the test.
    atspi_set_timeout(5000, 5000);
  }
  ~AtspiClient() { atspi_exit(); }
  AtspiClient(const AtspiClient&) = delete;
  AtspiClient& operator=(const AtspiClient&) = delete;

  // The window of the application with that process id, once it shows on
  // the bus (10 s at most); nothing if it does not.
  static Node windowOf(pid_t pid) {
    for (auto deadline = Clock::now() + 10s; Clock::now() < deadline;
         std::this_thread::sleep_for(50ms)) {
      const Node desktop(atspi_get_desktop(0));
      // Read afresh each time: the test watches state that changes.
      atspi_accessible_set_cache_mask(desktop.get(), ATSPI_CACHE_NONE);
      for (Node& app : childrenOf(desktop.get())) {
        GError* error = nullptr;
        const guint appPid = atspi_accessible_get_process_id(app.get(), &error);
        if (error != nullptr) {
          g_error_free(error);
          continue;
        }
        if (static_cast<pid_t>(appPid) != pid) continue;
        atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
        std::vector<Node> windows = childrenOf(app.get());
        if (!windows.empty()) return std::move(windows.front());
      }
    }
    return nullptr;
  }
};

// The checked-state changes announced on the bus, as "+name" (now checked)
// or "-name", heard while this lives. libatspi hands them over while the
// main context runs, which take() does.
class CheckedAnnouncements {
 public:
  CheckedAnnouncements() : listener_(atspi_event_listener_new(&heard, this, nullptr)) {
    GError* error = nullptr;
    atspi_event_listener_register(listener_.get(), kEvent, &error);
    check(error, std::string("listening for ") + kEvent);
  }
  ~CheckedAnnouncements() { atspi_event_listener_deregister(listener_.get(), kEvent, nullptr); }
  CheckedAnnouncements(const CheckedAnnouncements&) = delete;
  CheckedAnnouncements& operator=(const CheckedAnnouncements&) = delete;

  // What was announced since the last take: once `expected` many have come
  // (3 s at most), and then 300 ms more, so that a repeat shows too.
  std::vector<std::string> take(size_t expected) {
    const auto pump = [](Clock::time_point until, const std::function<bool()>& done) {
      while (!done() && Clock::now() < until) {
        while (g_main_context_iteration(nullptr, FALSE) != 0) {
        }
        std::this_thread::sleep_for(10ms);
      }
    };
    pump(Clock::now() + 3s, [&] { return heard_.size() >= expected; });
    pump(Clock::now() + 300ms, [] { return false; });
    return std::exchange(heard_, {});
  }

 private:
  static constexpr const char* kEvent = "object:state-changed:checked";
  static void heard(AtspiEvent* event, void* self) {
    GError* error = nullptr;
    std::string name = takeString(atspi_accessible_get_name(event->source, &error));
    if (error != nullptr) g_error_free(error);
    static_cast<CheckedAnnouncements*>(self)->heard_.push_back((event->detail1 != 0 ? "+" : "-") +
                                                               name);
    g_boxed_free(atspi_event_get_type(), event);
  }

  std::unique_ptr<AtspiEventListener, Unref> listener_;
  std::vector<std::string> heard_;
};

// --- The test ---------------------------------------------------------------

TEST(Accessibility, AScreenReaderFindsNamedControlsAndPressesTheButtons) {
  requireTestServices();
  AccessibilityBus bus;
  AtspiClient client;
  CheckedAnnouncements announced;  // listening before the player starts, as a screen reader

  TempDir dir;
  const std::filesystem::path drive = dir.path() / "drive", clips = dir.path() / "clips";
  std::filesystem::create_directories(drive / "mumblecrates");
  std::filesystem::create_directories(clips);
  makeTone(drive / "mumblecrates" / "zorp.wav", 300, 0.3);
  makeTone(clips / "b side.wav", 700, 4);
  makeTone(clips / "A.WAV", 500, 4);
  PlayerProcess player(
      {clips,
       {{"MUMBLECRATES_DRIVE_ROOT", drive.string()}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}},
       true,
       MUMBLECRATES_BINARY});

  const Node window = AtspiClient::windowOf(player.pid());
  ASSERT_TRUE(window) << "the player never showed on the accessibility bus\n" << player.errors();
  EXPECT_EQ(nameOf(window.get()), "mumblecrates, Form1");
  EXPECT_EQ(roleName(roleOf(window.get())), roleName(ATSPI_ROLE_FRAME));

  // Every control a listener can use, in reading order, and nothing else:
  // the empty picture and the hidden device are not there. A button's first
  // action, the one a screen reader offers, is Press, with the button's key.
  const struct {
    AtspiRole role;
    const char* name;
    const char* keys;
  } controls[] = {
      {ATSPI_ROLE_IMAGE, "Clip Player", ""},
      {ATSPI_ROLE_IMAGE, "mumblecrates", ""},
      {ATSPI_ROLE_LIST, "Clips", ""},
      {ATSPI_ROLE_PUSH_BUTTON, "HELP I need HELP!!!", "F1"},
      {ATSPI_ROLE_PUSH_BUTTON, "Play files with NO delay", ""},
      {ATSPI_ROLE_PUSH_BUTTON, "Play files with  delay", ""},
      {ATSPI_ROLE_PUSH_BUTTON, "Stop AutoPlay", "Escape"},
      {ATSPI_ROLE_PUSH_BUTTON, "Exit the Player", "Ctrl+Q"},
  };
  const std::vector<Node> found = childrenOf(window.get());
  std::string seen;
  for (const Node& node : found)
    seen += roleName(roleOf(node.get())) + " \"" + nameOf(node.get()) + "\"\n";
  ASSERT_EQ(found.size(), std::size(controls)) << seen;
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(roleName(roleOf(found[i].get())), roleName(controls[i].role)) << seen;
    EXPECT_EQ(nameOf(found[i].get()), controls[i].name) << seen;
    const std::vector<std::string> actions = actionsOf(found[i].get());
    const bool pressable = std::find(actions.begin(), actions.end(), "Press") != actions.end();
    EXPECT_EQ(pressable, controls[i].role == ATSPI_ROLE_PUSH_BUTTON) << controls[i].name;
    if (!pressable) continue;
    EXPECT_EQ(actions.front(), "Press") << controls[i].name;
    EXPECT_EQ(firstKeyBinding(found[i].get()), controls[i].keys) << controls[i].name;
  }
  AtspiAccessible* list = found[2].get();
  AtspiAccessible* start = found[4].get();
  AtspiAccessible* stop = found[6].get();
  // The buttons that report themselves checked: the start button whose
  // autoplay runs, else none.
  const auto checked = [&] {
    std::string out;
    for (size_t i = 3; i < found.size(); ++i)
      if (hasState(found[i].get(), ATSPI_STATE_CHECKED)) out += nameOf(found[i].get());
    return out;
  };
  EXPECT_EQ(checked(), "");

  // The list's items are the clip names as it shows them, with the selection.
  const auto selected = [&] {
    std::vector<std::string> out;
    for (const Node& item : childrenOf(list)) {
      EXPECT_EQ(roleOf(item.get()), ATSPI_ROLE_LIST_ITEM) << nameOf(item.get());
      out.push_back((hasState(item.get(), ATSPI_STATE_SELECTED) ? "*" : "") + nameOf(item.get()));
    }
    return out;
  };
  EXPECT_EQ(selected(), (std::vector<std::string>{"A.WAV", "b side.wav"}));
  player.click(kFirstEntry.x, kFirstEntry.y);
  std::vector<std::string> items;
  for (auto deadline = Clock::now() + 3s; Clock::now() < deadline;
       std::this_thread::sleep_for(20ms))
    if ((items = selected())[0] == "*A.WAV") break;
  EXPECT_EQ(items, (std::vector<std::string>{"*A.WAV", "b side.wav"}));

  // Press the start button: the opening clip, then the entry after the
  // selected one; the list reports the selection moving to it.
  SinkRecorder recorder;
  doAction(start, "Press");
  ASSERT_TRUE(player.traced("end", "Image3_Click")) << player.errors();
  EXPECT_FALSE(player.traced("begin", "Image3_Click", 2, 0ms)) << "one press ran it twice";
  EXPECT_EQ(announced.take(1), std::vector<std::string>{"+Play files with NO delay"});
  EXPECT_EQ(checked(), "Play files with NO delay");
  ASSERT_TRUE(player.traced("end", "Timer1_Timer", 1, 3s)) << player.errors();
  EXPECT_EQ(selected(), (std::vector<std::string>{"A.WAV", "*b side.wav"}));
  std::this_thread::sleep_for(500ms);

  // Press "Stop AutoPlay" while the clip plays: silence, and it stays.
  const Clock::time_point pressed = Clock::now();
  doAction(stop, "Press");
  const auto stopped = player.traced("end", "Image5_Click");
  ASSERT_TRUE(stopped) << player.errors();
  EXPECT_FALSE(player.traced("begin", "Image5_Click", 2, 0ms)) << "one press ran it twice";
  EXPECT_EQ(announced.take(1), std::vector<std::string>{"-Play files with NO delay"});
  EXPECT_EQ(checked(), "");
  std::this_thread::sleep_for(1200ms);
  const Recording r = recorder.stop();
  const std::vector<int16_t> mono = r.channel(0);
  const auto part = [&](Clock::time_point from, Clock::time_point to) {
    const size_t begin = std::min(r.frameAt(from), mono.size());
    const size_t end = std::min(r.frameAt(to), mono.size());
    return std::span<const int16_t>(mono.data() + begin, end - begin);
  };
  const auto before = part(pressed - 400ms, pressed - 50ms);
  EXPECT_GT(toneAmplitude(before, r.rate, 700), 0.1) << "the clip was not playing";
  const auto after = part(*stopped + 150ms, *stopped + 1400ms);
  ASSERT_GT(after.size(), static_cast<size_t>(r.rate)) << "the recording ended early";
  EXPECT_LT(rms(after), 0.001) << "still sounding after Stop AutoPlay was pressed";
  for (int n = 1;; ++n) {
    const auto tick = player.traced("begin", "Timer1_Timer", n, 0ms);
    if (!tick) break;
    EXPECT_LT(*tick, *stopped) << "autoplay went on ticking";
  }
}

}  // namespace
}  // namespace mc::test
