// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The window on the offscreen platform over recording stand-ins for the
// media services, each access written to one journal: the fixture of the
// tests that drive the window with real Qt events.

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

#include "Form1.h"
#include "RecordingControls.h"
#include "TempDir.h"
#include "TestSwitches.h"

namespace mc::test {

class FormOnFakes : public testing::Test {
 protected:
  enum class Shown { Exposed, Active };

  // (Re)builds the window on the clip folder dir_, shown (and, for key
  // tests, active), with an empty journal.
  void build(const TestSwitches& switches = {}, Shown shown = Shown::Exposed) {
    form_.reset();
    form_ = std::make_unique<Form1>(FormServices{device_, sound_, launcher_}, dir_.path().string(),
                                    switches);
    form_->show();
    if (shown == Shown::Active) {
      ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    } else {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }
    journal_.clear();
  }

  TempDir dir_;
  Journal journal_;
  FakeDevice device_{journal_};
  FakeSound sound_{journal_};
  FakeLauncher launcher_{journal_};
  std::unique_ptr<Form1> form_;
};

}  // namespace mc::test
