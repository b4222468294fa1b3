#include "ui/dialog_template.h"

#include <QFrame>
#include <QWidget>

namespace {

void PlaceChildren(QWidget* parent, const DialogUnit& unit) {
  for (QObject* object : parent->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child == nullptr || child->isWindow()) continue;
    child->setGeometry(unit.Rect(child->geometry()));
    // A plain frame groups controls of the template; any other widget's
    // children are its own parts, which it places itself.
    if (child->metaObject() == &QFrame::staticMetaObject) {
      PlaceChildren(child, unit);
    }
  }
}

}  // namespace

void PlaceFromTemplate(QWidget* dialog, const DialogUnit& unit) {
  PlaceChildren(dialog, unit);
  dialog->setFixedSize(unit.Size(dialog->width(), dialog->height()));
}
