// Small widget helpers shared by the windows.
#pragma once

#include <QComboBox>
#include <QStringList>

namespace trellan::gui {

// A combo box of the items with `index` selected (`fallback` when out of range).
inline QComboBox* MakeCombo(const QStringList& items, int index, int fallback) {
  auto* combo = new QComboBox;
  combo->addItems(items);
  combo->setCurrentIndex(index >= 0 && index < items.size() ? index : fallback);
  return combo;
}

}  // namespace trellan::gui
