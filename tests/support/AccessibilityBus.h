// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The desktop's accessibility bus, private to one test: at-spi-bus-launcher
// on the private session bus of scripts/test-services.sh. The launcher starts
// the bus's own dbus-daemon, and that daemon the AT-SPI registry, so
// Qt's AT-SPI bridge in the player and a libatspi client in the test meet
// there, as an application and a screen reader meet on a desktop.

#include <sys/types.h>

#include <memory>
#include <set>

#include "Process.h"

namespace mc::test {

class AccessibilityBus {
 public:
  // Starts the launcher and returns once the session bus knows it
  // (org.a11y.Bus), 10 s at most; throws std::runtime_error otherwise.
  AccessibilityBus();
  // Stops the launcher by its PID and waits for the bus daemon and the
  // registry it leaves behind (this process adopts them), ending any that
  // stay. Destroy it after every process started after it has ended.
  ~AccessibilityBus();
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

 private:
  std::set<pid_t> childrenBefore_;
  std::unique_ptr<ChildProcess> launcher_;
};

}  // namespace mc::test
