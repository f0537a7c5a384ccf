// What the tests of the real main windows share: scripted message boxes and
// pop-up menus, finding a control by name, and the parameter grid's cells.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mainwindow/commconnectwindow.h"
#include "windowmain.h"

namespace cycletest {

// Answers message boxes (Yes/No with No), input boxes with the texts of
// `typed` in turn (then Cancel), and picks a pop-up menu's item by its
// caption.
class ScriptedPrompts final : public mainwindow::WindowPrompts {
 public:
  protocol::MessageAnswer ShowMessage(std::string_view text, protocol::MessageButtons buttons) override {
    messages.emplace_back(text);
    if (buttons != protocol::MessageButtons::YesNo) return protocol::MessageAnswer::Ok;
    return answerYes ? protocol::MessageAnswer::Yes : protocol::MessageAnswer::No;
  }
  std::optional<std::string> AskText(std::string_view, std::string_view, std::string_view) override {
    if (typed.empty()) return std::nullopt;
    std::string answer = typed.front();
    typed.erase(typed.begin());
    return answer;
  }
  QAction* PopMenu(QMenu& menu, const QPoint&) override {
    popped.push_back(menu.objectName().toStdString());
    for (QAction* action : menu.actions())
      if (action->text() == pick && action->isEnabled()) return action;
    return nullptr;
  }

  std::vector<std::string> messages;
  bool answerYes = false;  // to every question; No when unset
  std::vector<std::string> popped;
  std::vector<std::string> typed;
  QString pick;
};

template <typename W>
W* Control(QWidget& window, const QString& name) {
  auto* control = window.findChild<W*>(name);
  EXPECT_NE(control, nullptr) << name.toStdString();
  return control;
}

// Chooses the entry of toolbar button `button`'s drop-down shown as
// `caption`, as a click on it would.
inline void ChooseToolbarEntry(QWidget& window, int button, const QString& caption) {
  auto* menu = Control<QMenu>(window, QStringLiteral("Toolbar1_%1_Menu").arg(button));
  ASSERT_NE(menu, nullptr);
  for (QAction* action : menu->actions())
    if (!action->isSeparator() && action->text() == caption) return action->trigger();
  ADD_FAILURE() << "no entry " << caption.toStdString() << " under button " << button;
}

inline QString Cell(QTableView* grid, int gridRow, int col) {
  return grid->model()->data(grid->model()->index(gridRow - 1, col)).toString();
}

// The view's own mouse handling on a cell of the parameter grid.
inline void DoubleClickCell(QTableView* grid, int gridRow, int col) {
  const QRect cell = grid->visualRect(grid->model()->index(gridRow - 1, col));
  // A double click is a click and then the second press.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

using testsupport::RunWindowTests;

}  // namespace cycletest
