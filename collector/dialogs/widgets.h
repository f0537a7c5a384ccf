// Small widget helpers shared by the windows.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QString>
#include <QStringList>

namespace trellan::gui {

// A combo box of the items with `index` selected (`fallback` when out of range).
inline QComboBox* MakeCombo(const QStringList& items, int index, int fallback) {
  auto* combo = new QComboBox;
  combo->addItems(items);
  combo->setCurrentIndex(index >= 0 && index < items.size() ? index : fallback);
  return combo;
}

// The accept and reject buttons of `dialog`, with their captions.
inline QDialogButtonBox* MakeOkCancel(QDialog* dialog, const QString& ok, const QString& cancel) {
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(ok, QDialogButtonBox::AcceptRole);
  buttons->addButton(cancel, QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace trellan::gui
