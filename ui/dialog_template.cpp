// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialog_template.h"

#include <QFrame>
#include <QWidget>

namespace {

void PlaceChildren(QWidget* parent, const DialogUnits& units) {
  for (QObject* object : parent->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child == nullptr || child->isWindow()) continue;
    child->setGeometry(units.ToPixels(child->geometry()));
    // A plain frame groups controls of the template; any other widget's
    // children are its own parts, which it places itself.
    if (child->metaObject() == &QFrame::staticMetaObject) {
      PlaceChildren(child, units);
    }
  }
}

}  // namespace

void PlaceFromTemplate(QWidget* dialog, const DialogUnits& units) {
  PlaceChildren(dialog, units);
  dialog->setFixedSize(units.ToPixels(dialog->width(), dialog->height()));
}
