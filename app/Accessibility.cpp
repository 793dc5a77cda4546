// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "Accessibility.h"

#include <QAccessibleWidget>

#include <algorithm>

#include "Form1.h"
#include "PictureControl.h"

namespace mc {
namespace {

// A picture: a push button when it has a command, an image otherwise. Its
// name is the widget's accessible name, which the window sets.
class PictureAccessible final : public QAccessibleWidget {
 public:
  explicit PictureAccessible(PictureControl* picture) : QAccessibleWidget(picture) {}

  // Asked each time: the interface may be made before the window wires the
  // picture's command.
  QAccessible::Role role() const override {
    return picture()->isButton() ? QAccessible::Button : QAccessible::Graphic;
  }

  // A start button is checked while its autoplay runs.
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = picture()->isCheckable();
    state.checked = picture()->isChecked();
    return state;
  }

  // Press first: a screen reader's default action is the first one.
  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (picture()->isButton()) names.prepend(pressAction());
    return names;
  }
  // The key that presses the button anywhere in the window, if any.
  QStringList keyBindingsForAction(const QString& action) const override {
    if (action == pressAction() && picture()->isButton() && !picture()->shortcutName().isEmpty())
      return {picture()->shortcutName()};
    return QAccessibleWidget::keyBindingsForAction(action);
  }
  void doAction(const QString& action) override {
    if (action == pressAction() && picture()->isButton()) {
      picture()->press();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

 private:
  PictureControl* picture() const { return static_cast<PictureControl*>(widget()); }
};

// The window: its children are the controls of its reading order, no others.
class FormAccessible final : public QAccessibleWidget {
 public:
  explicit FormAccessible(Form1* form) : QAccessibleWidget(form, QAccessible::Window) {}

  int childCount() const override { return static_cast<int>(controls().size()); }
  QAccessibleInterface* child(int index) const override {
    const std::vector<QWidget*> order = controls();
    if (index < 0 || index >= static_cast<int>(order.size())) return nullptr;
    return QAccessible::queryAccessibleInterface(order[static_cast<std::size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    const std::vector<QWidget*> order = controls();
    const auto at = std::find(order.begin(), order.end(), child->object());
    return at == order.end() ? -1 : static_cast<int>(at - order.begin());
  }

 private:
  std::vector<QWidget*> controls() const { return static_cast<Form1*>(widget())->readingOrder(); }
};

QAccessibleInterface* accessibleFor(const QString& /*className*/, QObject* object) {
  // Neither class declares Q_OBJECT, so the object itself tells what it is.
  if (auto* form = dynamic_cast<Form1*>(object)) return new FormAccessible(form);
  if (auto* picture = dynamic_cast<PictureControl*>(object)) return new PictureAccessible(picture);
  return nullptr;
}

}  // namespace

void installAccessibility() { QAccessible::installFactory(accessibleFor); }

}  // namespace mc
