// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_UI_DIALOG_TEMPLATE_H_
#define VAZ_UI_DIALOG_TEMPLATE_H_

#include "ui/fonts.h"

class QWidget;

// A dialog built from a form that is a dialog template: no layout, and the
// dialog's size and every control's geometry given in dialog units. Places
// it in pixels: the dialog gets its template's client size as its fixed
// size, each control its rectangle. Controls inside a plain QFrame are
// placed relative to it. Call once, right after setupUi.
void PlaceFromTemplate(QWidget* dialog,
                       const DialogUnits& units = DialogUnits::OfDialogFont());

#endif  // VAZ_UI_DIALOG_TEMPLATE_H_
